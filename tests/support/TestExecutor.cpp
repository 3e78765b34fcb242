#include "support/TestExecutor.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace halvora::test {

TestExecutor::TestExecutor(FakeClock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

void TestExecutor::async(Work work) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(work));
}

TimerHandle TestExecutor::asyncAfter(Millis delay, Work work) {
  return schedule(clock_.uptime() + delay, Nanos::zero(), std::move(work));
}

TimerHandle TestExecutor::repeating(Millis initialDelay, Millis interval, Work work) {
  if (interval <= Millis::zero()) throw std::invalid_argument("repeating timer needs a positive interval");
  return schedule(clock_.uptime() + initialDelay, interval, std::move(work));
}

TimerHandle TestExecutor::schedule(Nanos deadline, Nanos interval, Work work) {
  TimerHandle handle = TimerHandle::make();
  std::lock_guard lock(mutex_);
  timers_.emplace(Key{deadline, nextSequence_++},
                  Timer{std::make_shared<Work>(std::move(work)), handle, interval});
  return handle;
}

bool TestExecutor::isCurrent() const {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  return self == owner_ || self == pumping_;
}

Work TestExecutor::takeReady() {
  const Nanos now = clock_.uptime();
  std::vector<decltype(timers_)::node_type> cancelled;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    auto node = timers_.extract(timers_.begin());
    Timer& timer = node.mapped();
    if (timer.handle.isCancelled()) {
      cancelled.push_back(std::move(node));
      continue;
    }
    ready_.push_back([work = timer.work, handle = timer.handle] {
      if (!handle.isCancelled()) (*work)();
    });
    if (timer.interval > Nanos::zero()) {
      // Missed runs collapse into this one; the next is the first grid
      // point after now.
      const Nanos deadline = node.key().first;
      const auto missed = (now - deadline) / timer.interval;
      node.key() = Key{deadline + timer.interval * (missed + 1), nextSequence_++};
      timers_.insert(std::move(node));
    }
  }
  if (ready_.empty()) return nullptr;
  Work work = std::move(ready_.front());
  ready_.pop_front();
  return work;
}

void TestExecutor::setPumping(std::thread::id thread) {
  std::lock_guard lock(mutex_);
  pumping_ = thread;
}

void TestExecutor::runUntilIdle() {
  setPumping(std::this_thread::get_id());
  try {
    while (Work work = takeReady()) work();
  } catch (...) {
    setPumping({});
    throw;
  }
  setPumping({});
}

void TestExecutor::advance(Nanos by) {
  const Nanos target = clock_.uptime() + by;
  for (;;) {
    runUntilIdle();
    Nanos next = target;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [key, timer] : timers_) {
        if (!timer.handle.isCancelled()) {
          next = std::min(next, key.first);
          break;
        }
      }
    }
    const Nanos now = clock_.uptime();
    if (next > now) clock_.advance(next - now);
    if (next == target) break;
  }
  runUntilIdle();
}

std::size_t TestExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  const auto live = std::count_if(timers_.begin(), timers_.end(),
                                  [](const auto& entry) { return !entry.second.handle.isCancelled(); });
  return ready_.size() + static_cast<std::size_t>(live);
}

}  // namespace halvora::test
