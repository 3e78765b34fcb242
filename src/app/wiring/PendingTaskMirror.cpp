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
  return {.items = queue.all(), .states = queue.placeholderStates()};
}

void PendingTaskMirror::adopt(Snapshot snapshot) {
  items_ = std::move(snapshot.items);
  // Every change of a state is made here first, so the copy's own entry is
  // the newer one; only a resolution read late (its file was unreadable
  // before) overrides a refusal, as resolved wins in the queue.
  for (const auto& [placeholder, state] : snapshot.states) {
    const auto [entry, added] = states_.try_emplace(placeholder, state);
    if (!added && !entry->second.realId() && state.realId()) entry->second = state;
  }
}

void PendingTaskMirror::enqueue(const PendingTask& task) {
  items_.push_back(task);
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

PlaceholderState PendingTaskMirror::state(std::int64_t placeholder) const {
  const auto known = states_.find(placeholder);
  return known != states_.end() ? known->second : PlaceholderState::pending();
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
