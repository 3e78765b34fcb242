#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/models/TrackPayload.h"
#include "core/outbox/DeliveryJournal.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/outbox/RejectedChunkArchive.h"
#include "core/outbox/UploadVerdict.h"
#include "platform/time/Clock.h"

namespace halvora {

// The durable outbox of track chunks. Every chunk the tracker cuts is
// appended here before anything is sent, and "track-queue.json" is rewritten
// whole after every change, so tracked time survives a lost network, a crash
// or a restart. The one exception is a chunk settled from the head of a long
// queue: it is recorded by one synced line in the DeliveryJournal beside the
// file, and the file is rewritten only once it holds as many settled bytes as
// live ones, at the end of a drain that journaled any, and at the first
// operation after a start that finds a journal. Draining a backlog thus
// writes about the queue's size once, not its square, and an older agent
// reading the file alone finds every undelivered chunk in it.
//
// The sync pass empties the queue from the head through drain(); at logout
// the undelivered chunks are parked per user and put back at the head at
// that user's next start or login. Chunks the server refuses for good go
// to the rejection archive folder "rejected-tracks-zelt", one file each;
// those refused for a future time stamp, or without a reason, come back once
// real time has passed their end.
//
// Thread-safe, one operation at a time: a mutex is held for each operation's
// synchronous stretches, its own file work included, so the files are
// written in the order of the changes they record. drain() releases it
// around every wait (the placeholder lookup, the upload, the progress
// callback, the hold flag), so the other operations may run in those gaps;
// the drain then looks at the current head again instead of keeping a
// position. The file is read once, on first use; when it exists but cannot
// be read, again at each operation until it can, and nothing is written
// over it meanwhile. A rewrite that fails is logged, reported and tried
// again at the next operation; the chunks stay in memory.
class OfflineQueue {
 public:
  using Upload = std::function<UploadVerdict(const TrackPayload&)>;
  using Progress = std::function<void(int processed)>;

  // The process-wide outbox over the support folder; never destroyed.
  static OfflineQueue& shared();

  // An outbox over `supportFolder` (tests). `clock` is the local clock that
  // stamps archived chunks and names copies of undecodable files.
  OfflineQueue(std::filesystem::path supportFolder, Clock& clock, ClockSkewMonitor& skewMonitor,
               ServerClock& serverClock, PendingTaskQueue& pendingTasks);
  OfflineQueue(const OfflineQueue&) = delete;
  OfflineQueue& operator=(const OfflineQueue&) = delete;

  // Appends at the tail and rewrites the file.
  void enqueue(const TrackPayload& chunk);
  std::size_t count();
  // Whether a queued chunk of tracking session `sessionId` starts at
  // `startedAt` (wire text).
  bool holdsChunkStartingAt(const std::optional<std::string>& sessionId, const std::string& startedAt);
  // Empties the queue and rewrites the file.
  void clearAll();

  // Logout: moves every queued chunk behind those already parked for the
  // user; without a user, into the archive as "logout" chunks. A chunk leaves
  // the queue only once the file that takes it has been written.
  void parkAll(std::optional<std::int64_t> userId);
  // Start-up and login: puts the user's parked chunks back before every
  // queued chunk, then deletes the parked file once the queue is written.
  void unpark(std::optional<std::int64_t> userId);

  // Offers the queued chunks to `upload` one at a time, head first, until
  // the queue is empty, an upload answers retry, a head chunk is stamped too
  // far in the future or only chunks waiting for an offline-created task are
  // left. `upload` blocks and is called without the lock; a throw counts as
  // retry. `onProgress` gets the number processed (delivered or refused)
  // after each. Returns that number; 0 at once while another drain runs or
  // while the local clock is ahead of the server. Never called on the main
  // thread.
  int drain(const Upload& upload, const Progress& onProgress = {});

  // Chunks the last drain left waiting for their offline-created task.
  std::size_t heldForUnsyncedTask();

 private:
  void loadLocked();
  // Rewrites the queue file whole, durably: the compact JSON array of the
  // chunks, encoding only those not in encoded_; the journal then starts
  // over. False, and nothing written, while the file has not been read.
  bool rewriteLocked();
  // After the file was read as `text`: drops the chunks the journal records
  // as settled from the first `stored` of items_ (those the file held), and
  // marks the queue unsaved so the next step folds them into the file.
  void applyJournalLocked(const std::string& text, std::size_t stored);
  // Settles the head chunk: one journal line while the file still holds
  // more live than settled bytes, else (or when the line cannot be written)
  // a rewrite.
  void removeHeadLocked();
  // The compact JSON text of a queued chunk, from encoded_ or made now and
  // kept there.
  const std::string& textLocked(const TrackPayload& chunk);
  std::filesystem::path parkedURL(std::int64_t userId) const;
  // Undoes the insertion of chunks whose only durable copy is still the file
  // they came from, after the queue could not be written.
  void withdrawLocked(const std::vector<std::string>& ids);
  // The rotation after a retry (and after a chunk could not be archived):
  // the chunk, when still the head and not alone, goes to the tail.
  void moveHeadToTailLocked(const std::string& id);
  // Archives the chunk with its re-queue count; false (logged) when its file
  // could not be written, and the caller then keeps it queued.
  bool archiveLocked(const TrackPayload& chunk, const std::string& prefix, const std::optional<std::string>& reason);
  // Puts the archived chunks that are due back before every queued chunk;
  // their files go only once the queue file holds them.
  void requeueEligibleRejectsLocked();

  // What the drain does next with its head chunk.
  enum class HeadStep {
    send,  // upload it
    skip,  // do not upload it now; look at the (new) head again
    stop,  // end the drain
  };
  // A chunk whose task id is a placeholder: resolved, it gets the real id in
  // place and is sent; an orphan is archived; one still pending goes to the
  // tail, and the drain stops once it comes round again. Chunks with a real
  // task id, or none, are sent. Releases the lock around the lookup.
  HeadStep placeholderStepLocked(std::unique_lock<std::mutex>& lock, TrackPayload& chunk, std::set<std::string>& held);

  const std::filesystem::path supportFolder_;
  Clock& clock_;
  ClockSkewMonitor& skewMonitor_;
  ServerClock& serverClock_;
  PendingTaskQueue& pendingTasks_;
  const std::filesystem::path fileURL_;
  RejectedChunkArchive archive_;
  DeliveryJournal journal_;

  std::mutex mutex_;
  std::vector<TrackPayload> items_;
  // The compact JSON text of each queued chunk by its in-memory id, so a
  // rewrite after each settled chunk does not encode the whole backlog again.
  // Ids are fresh for every enqueued or decoded chunk; a chunk changed in
  // place must drop its entry.
  std::unordered_map<std::string, std::string> encoded_;
  bool loaded_ = false;
  // The file lags behind items_: its last rewrite failed or was held back.
  bool unsaved_ = false;
  // What the file holds: its content's name in the journal (empty when
  // there is no file or it is not known), its size, and how many of its
  // chunks and bytes the journal records as settled. While the file is
  // saved, items_ is the file less those chunks at its head.
  std::string fileBase_;
  std::size_t fileBytes_ = 0;
  std::size_t journaled_ = 0;
  std::size_t journaledBytes_ = 0;
  bool isDraining_ = false;
  std::size_t heldForUnsyncedTask_ = 0;
  // Chunk id -> how often it was re-queued from the archive; memory only.
  std::map<std::string, std::int64_t> requeueCounts_;
};

}  // namespace halvora
