#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/models/IdleTrackRequest.h"
#include "core/models/QueuedIdleTrack.h"
#include "platform/time/Clock.h"

namespace halvora {

// The older, simpler outbox of idle reports, "idle-track-queue.json" in the
// support folder: a JSON array of {"id", "request"} entries, oldest first.
// Each entry carries its own random id; there is no user scoping, so every
// queued report goes wherever the caller's send step takes it. Nothing in
// the agent uses it today: the tracker queues idle reports in the newer
// outbox, which the sync pass drains.
//
// Thread-safe, one operation at a time: a mutex is held for each operation's
// synchronous stretches, its own file work included, and released around
// every send, so enqueue, clearAll and count may run while a drain waits;
// the drain then looks at the current head again instead of keeping a
// position. The file is read once, on first use, and rewritten whole after
// every change through the durable write; a file that does not decode reads
// as an empty queue after a copy of it is kept aside. Write failures are
// ignored: memory stays the truth and the next write carries it.
class OfflineIdleQueue {
 public:
  static constexpr std::string_view kFileName = "idle-track-queue.json";

  // Sends one report and answers whether it was delivered. Blocks; called
  // without the lock. A throw counts as not delivered.
  using Send = std::function<bool(const IdleTrackRequest&)>;

  // The process-wide queue over the support folder; never destroyed.
  static OfflineIdleQueue& shared();

  // A queue over `supportFolder` (tests). `clock` only names the copy kept
  // of a file that could not be decoded.
  explicit OfflineIdleQueue(std::filesystem::path supportFolder, Clock& clock = Clock::system());
  OfflineIdleQueue(const OfflineIdleQueue&) = delete;
  OfflineIdleQueue& operator=(const OfflineIdleQueue&) = delete;

  // Appends the report under a new id and rewrites the file.
  void enqueue(const IdleTrackRequest& request);
  // Empties the queue; the file then holds an empty array.
  void clearAll();
  std::size_t count();

  // Offers the queued reports to `send` one at a time, head first, removing
  // each delivered one, until the queue is empty or `send` answers false.
  // Returns how many were sent and removed; 0 at once while another drain
  // runs. Never called on the main thread.
  int drain(const Send& send);

 private:
  void loadLocked();
  void writeLocked();

  Clock& clock_;
  std::mutex mutex_;
  const std::filesystem::path fileURL_;
  std::vector<QueuedIdleTrack> items_;
  bool loaded_ = false;
  // The file lags behind items_: its last write failed or was held back.
  bool unsaved_ = false;
  bool isDraining_ = false;
};

}  // namespace halvora
