#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/outbox/PendingTask.h"
#include "core/outbox/PlaceholderState.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Task.h"

namespace halvora {

class PendingTaskQueue;

// The offline-created tasks as the main thread sees them. The state reads
// and changes them synchronously, but every change of the queue is a
// durable write: here the change lands in a copy held on the main thread at
// once and its write is queued on `writes`, one after another in the order
// made. Reads answer from the copy, so the main thread never waits for a
// write in flight.
//
// The copy is read from the queue once at construction and again after each
// park and unpark, which run on `writes` behind the changes queued before
// them. It holds the queued tasks and every placeholder resolved or refused,
// those of earlier runs included, so a state is never asked of the queue:
// that would wait for its lock, held throughout a write on `writes`.
class PendingTaskMirror {
 public:
  PendingTaskMirror(PendingTaskQueue& queue, Executor& writes);
  PendingTaskMirror(const PendingTaskMirror&) = delete;
  PendingTaskMirror& operator=(const PendingTaskMirror&) = delete;

  void enqueue(const PendingTask& task);
  void remove(const std::string& localId);
  std::vector<PendingTask> all() const { return items_; }
  std::vector<PendingTask> forProject(std::int64_t projectId) const;
  PlaceholderState state(std::int64_t placeholder) const;
  void recordResolved(const std::string& localId, std::int64_t realId);
  void recordRefused(const std::string& localId);

  Task<void> park(std::optional<std::int64_t> userId);
  Task<void> unpark(std::optional<std::int64_t> userId);

 private:
  struct Snapshot {
    std::vector<PendingTask> items;
    // Resolved and refused placeholders only: any other is pending.
    std::map<std::int64_t, PlaceholderState> states;
  };
  // The queue's tasks and placeholder states; runs on `writes` (or before
  // anything was queued there).
  static Snapshot read(PendingTaskQueue& queue);
  void adopt(Snapshot snapshot);

  PendingTaskQueue& queue_;
  Executor& writes_;
  std::vector<PendingTask> items_;
  std::map<std::int64_t, PlaceholderState> states_;
};

}  // namespace halvora
