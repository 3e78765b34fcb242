#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/outbox/PendingTask.h"
#include "core/outbox/PlaceholderState.h"
#include "platform/time/Clock.h"

namespace halvora {

// Tasks created offline, kept on disk until the application state uploads
// them, plus what became of their placeholder ids: the map of placeholders
// the server resolved to real ids and the set it refused. Until a task has
// a real id, everything recorded against it carries placeholderId(localId),
// which every component derives alike, also after a restart.
//
// Thread-safe: each operation runs whole under one mutex (none waits on
// anything but its own file work), so operations never interleave. Files
// are read once, on first use; every change rewrites its whole file. A file
// that does not decode is copied aside before it is replaced: a lost id map
// would turn resolved placeholders back into pending ones and hold every
// record that carries them.
class PendingTaskQueue {
 public:
  using PlaceholderState = halvora::PlaceholderState;

  // The process-wide queue over the support folder; never destroyed.
  static PendingTaskQueue& shared();

  // A queue over `supportFolder` (tests). `clock` only names the copy kept
  // of a file that could not be decoded.
  explicit PendingTaskQueue(std::filesystem::path supportFolder, Clock& clock = Clock::system());
  PendingTaskQueue(const PendingTaskQueue&) = delete;
  PendingTaskQueue& operator=(const PendingTaskQueue&) = delete;

  // −(FNV-1a-32 of the UTF-8 bytes mod 1 000 000 000) − 1: always in
  // −1 000 000 000 … −1. Pure; needs no lock.
  static std::int64_t placeholderId(std::string_view localId);

  // Appends (an equal local id already queued is not looked for) and persists.
  void enqueue(const PendingTask& task);
  // Removes every task with exactly this local id and persists, also when
  // none was queued.
  void remove(std::string_view localId);
  // The queue, oldest first.
  std::vector<PendingTask> all();
  // The queued tasks of one project, in queue order.
  std::vector<PendingTask> forProject(std::int64_t projectId);
  std::size_t count();
  // Empties the queue and persists; the resolved map, the refused set and
  // parked files stay.
  void clear();

  // Enters the task's placeholder in the resolved map (a later call wins)
  // and persists the map.
  void recordResolved(std::string_view localId, std::int64_t realId);
  // Enters the task's placeholder in the refused set and persists the set.
  void recordRefused(std::string_view localId);
  // Resolved (a resolved entry wins over a refused one), else orphan when
  // refused, else pending. The queue itself is not consulted.
  PlaceholderState state(std::int64_t placeholder);
  // Every placeholder resolved or refused, with its state(): what a copy
  // needs to answer state() without asking again.
  std::map<std::int64_t, PlaceholderState> placeholderStates();

  // Logout: moves the queued tasks behind those already parked for the user;
  // without a user they are dropped.
  void parkAll(std::optional<std::int64_t> userId);
  // Start-up and login: puts the user's parked tasks (those whose local id is
  // not queued already) at the head of the queue and deletes the parked file.
  void unpark(std::optional<std::int64_t> userId);

 private:
  void loadQueueLocked();
  void loadMapsLocked();
  bool persistQueueLocked();
  std::filesystem::path parkedURL(std::int64_t userId) const;

  const std::filesystem::path supportFolder_;
  Clock& clock_;
  std::mutex mutex_;
  const std::filesystem::path fileURL_;
  std::vector<PendingTask> items_;
  bool loaded_ = false;
  // The queue file lags behind items_: its last write failed or was held back.
  bool unsaved_ = false;
  const std::filesystem::path mapURL_;
  const std::filesystem::path refusedURL_;
  std::map<std::string, std::int64_t> resolvedIds_;
  std::set<std::string> refusedIds_;
  bool mapLoaded_ = false;
  bool refusedLoaded_ = false;
};

}  // namespace halvora
