#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/models/IdleTrackRequest.h"
#include "platform/time/Clock.h"

namespace halvora {

class APIClient;
class CurrentUserContext;
class PendingTaskQueue;

// The idle reports that could not be posted live: those whose post failed and
// those whose task is still an offline-created placeholder. Each is kept with
// the user who was signed in when it was queued, in "pending-idle-zelt.json"
// (deleted when the queue empties), and the sync pass re-sends them in order
// after the offline-created tasks and before the chunks.
//
// Thread-safe, one operation at a time: the mutex is held for each
// operation's synchronous stretches, file work included, and released
// around every wait of a drain (the session, the user, the placeholder
// lookup, the post). enqueue() may run in those gaps; it only appends, so
// the drain's position stays valid. The file is read once, on first use.
class PendingIdleQueue {
 public:
  // The process-wide queue over the support folder and the shared services;
  // never destroyed.
  static PendingIdleQueue& shared();

  // A queue over `supportFolder` (tests). `clock` only names the copy kept of
  // a file that could not be decoded.
  PendingIdleQueue(std::filesystem::path supportFolder, APIClient& api, CurrentUserContext& user,
                   PendingTaskQueue& pendingTasks, Clock& clock = Clock::system());
  PendingIdleQueue(const PendingIdleQueue&) = delete;
  PendingIdleQueue& operator=(const PendingIdleQueue&) = delete;

  // Appends one report, queued for `userId` (none when nobody is known), and
  // rewrites the file.
  void enqueue(const IdleTrackRequest& request, std::optional<std::int64_t> userId);

  // Posts the reports the signed-in user may send, oldest first, removing
  // each one the server accepts. A report waiting for its offline-created
  // task is skipped; one the server refuses for good stays queued and the
  // drain goes on; any other failure ends the drain. Returns at once without
  // a session or while another drain runs. Blocks on the network; never
  // throws; never called on the main thread.
  void drain();

 private:
  struct Item {
    std::optional<std::int64_t> userId;
    IdleTrackRequest request;
  };

  void loadLocked();
  void persistLocked();

  const std::filesystem::path fileURL_;
  APIClient& api_;
  CurrentUserContext& user_;
  PendingTaskQueue& pendingTasks_;
  Clock& clock_;

  std::mutex mutex_;
  std::vector<Item> items_;
  bool loaded_ = false;
  // The file lags behind items_: its last write failed or was held back.
  bool unsaved_ = false;
  bool isDraining_ = false;
};

}  // namespace halvora
