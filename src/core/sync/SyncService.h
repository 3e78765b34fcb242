#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/TrackPayload.h"
#include "core/outbox/UploadVerdict.h"
#include "core/sync/SyncPhase.h"
#include "core/sync/SyncSnapshot.h"
#include "core/sync/SyncStallWatch.h"
#include "platform/dispatch/TurnGate.h"
#include "platform/time/Clock.h"

namespace halvora {

class APIClient;
class ClockSkewMonitor;
class OfflineQueue;
class PendingIdleQueue;
class PendingTaskQueue;

// The sync pass: lets the application state upload offline-created tasks,
// re-sends the queued idle reports and drains the chunk outbox one chunk per
// "tracks/batch" request, sorting each answer into delivered, refused or
// retry. It hands the server's total of today's tracked seconds upward,
// tells the status banner how far it got, and reports an outbox that stays
// wedged.
//
// flush() is a blocking call for worker threads, never the main thread.
// Passes take turns: one asked for while another runs waits for it and then
// runs on what is left, so it never reports the chunks the other is still
// sending as stuck; while one already waits, further ones return at once
// (the waiting pass covers them). The state lock guards only the backlog
// flag and the per-pass upload notes; it is never held across a wait, a
// callback, a log line, a report or a read of the clock-skew monitor. The
// stall count has a lock of its own.
class SyncService {
 public:
  using SyncPhase = halvora::SyncPhase;
  using SyncSnapshot = halvora::SyncSnapshot;

  // The process-wide service on the shared outboxes and API client; never
  // destroyed.
  static SyncService& shared();

  // `clock` gives the uptime that spaces counted stall passes.
  SyncService(APIClient& api, OfflineQueue& chunks, PendingIdleQueue& idleReports, PendingTaskQueue& pendingTasks,
              ClockSkewMonitor& skewMonitor, Clock& clock);
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // Runs one pass and returns when it is over (or at once when a pass runs
  // and another already waits for its turn). Never throws.
  void flush();

  // The body of a successful "tracks/batch" answer, read once: the verdict
  // (only its first item counts; what the server refused is logged and
  // reported) and the server's total of today's tracked seconds when the
  // body gives it as a whole number.
  struct UploadReply {
    UploadVerdict verdict;
    std::optional<std::int64_t> todaysTime{};
  };
  static UploadReply interpret(std::string_view body);

  // Set once before the first pass. onStatus is called on the pass's thread
  // and must only hand the snapshot on and return. onBeforeDrain blocks until
  // the queued offline-created tasks have been offered to the server; it runs
  // only while some are queued. onServerToday blocks while the application
  // adopts the server's total after a delivered chunk.
  std::function<void(const SyncSnapshot&)> onStatus;
  std::function<void()> onBeforeDrain;
  std::function<void(std::int64_t todaysSeconds)> onServerToday;

 private:
  // One pass, once it has the turn.
  void runPass();
  // The steps of a pass, in order.
  void offerQueuedTasks();
  bool hadBacklog();
  void resetPassNotes();
  UploadVerdict uploadOne(const TrackPayload& chunk);
  // Stores the backlog flag and tells the banner how the pass ended.
  void sendOutcome(int total, int settled, int stuck, bool backlogAtStart);
  // The pass as the stall watch counts it, with this pass's upload notes.
  SyncStallWatch::Pass endOfPass(int stuck, int settled);

  void send(const SyncSnapshot& snapshot) const;
  void noteRetry(std::string why);
  void noteReachedServer();

  APIClient& api_;
  OfflineQueue& chunks_;
  PendingIdleQueue& idleReports_;
  PendingTaskQueue& pendingTasks_;
  SyncStallWatch stallWatch_;

  TurnGate passes_;

  std::mutex stateLock_;  // guards everything below
  // The last pass that found chunks left some to retry; the banner hears
  // about the next pass from its start.
  bool retryBacklog_ = false;
  // Within the current pass: some upload got an HTTP answer, and the cause of
  // the latest retry ("none", "network", "http_<status>", "server_said_retry").
  bool passReachedServer_ = false;
  std::string passRetryWhy_ = "none";
};

}  // namespace halvora
