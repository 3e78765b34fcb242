#include "app/wiring/PendingTaskMirror.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/dispatch/WorkerCall.h"
#include "core/outbox/PendingTaskQueue.h"

namespace halvora {

PendingTaskMirror::PendingTaskMirror(PendingTaskQueue& queue, Executor& writes) : queue_(queue), writes_(writes) {
  // Once, at start-up, before anything is queued on `writes`.
  adopt(read(queue_));
}

PendingTaskMirror::Snapshot PendingTaskMirror::read(PendingTaskQueue& queue) {
  Snapshot snapshot{.items = queue.all(), .states = {}};
  for (const PendingTask& task : snapshot.items) {
    const std::int64_t placeholder = PendingTaskQueue::placeholderId(task.localId);
    snapshot.states.insert_or_assign(placeholder, queue.state(placeholder));
  }
  return snapshot;
}

void PendingTaskMirror::adopt(Snapshot snapshot) {
  items_ = std::move(snapshot.items);
  // States recorded here stay: they are never taken back.
  for (auto& [placeholder, state] : snapshot.states) states_.insert_or_assign(placeholder, state);
}

void PendingTaskMirror::enqueue(const PendingTask& task) {
  items_.push_back(task);
  states_.try_emplace(PendingTaskQueue::placeholderId(task.localId), PlaceholderState::pending());
  writes_.async([&queue = queue_, task] { queue.enqueue(task); });
}

void PendingTaskMirror::remove(const std::string& localId) {
  std::erase_if(items_, [&](const PendingTask& task) { return task.localId == localId; });
  writes_.async([&queue = queue_, localId] { queue.remove(localId); });
}

std::vector<PendingTask> PendingTaskMirror::forProject(std::int64_t projectId) const {
  std::vector<PendingTask> tasks;
  std::ranges::copy_if(items_, std::back_inserter(tasks),
                       [&](const PendingTask& task) { return task.projectId == projectId; });
  return tasks;
}

PlaceholderState PendingTaskMirror::state(std::int64_t placeholder) {
  if (const auto known = states_.find(placeholder); known != states_.end()) return known->second;
  return queue_.state(placeholder);
}

void PendingTaskMirror::recordResolved(const std::string& localId, std::int64_t realId) {
  states_.insert_or_assign(PendingTaskQueue::placeholderId(localId), PlaceholderState::resolved(realId));
  writes_.async([&queue = queue_, localId, realId] { queue.recordResolved(localId, realId); });
}

void PendingTaskMirror::recordRefused(const std::string& localId) {
  const std::int64_t placeholder = PendingTaskQueue::placeholderId(localId);
  // A resolved entry wins over a refused one, as in the queue.
  if (const auto known = states_.find(placeholder); known == states_.end() || !known->second.realId()) {
    states_.insert_or_assign(placeholder, PlaceholderState::orphan());
  }
  writes_.async([&queue = queue_, localId] { queue.recordRefused(localId); });
}

Task<void> PendingTaskMirror::park(std::optional<std::int64_t> userId) {
  adopt(co_await onQueue(writes_, [&queue = queue_, userId] {
    queue.parkAll(userId);
    return read(queue);
  }));
}

Task<void> PendingTaskMirror::unpark(std::optional<std::int64_t> userId) {
  adopt(co_await onQueue(writes_, [&queue = queue_, userId] {
    queue.unpark(userId);
    return read(queue);
  }));
}

}  // namespace halvora
