#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dispatch/MainExecutor.h"
#include "support/FakeClock.h"

namespace halvora::test {

// The main executor of unit tests: nothing runs until the test pumps it, and
// delays are measured on the FakeClock's uptime, so time moves only when the
// test says so. Work may be queued from any thread; it runs on the thread
// that pumps. An exception thrown by work propagates out of the pump.
class TestExecutor final : public MainExecutor {
 public:
  explicit TestExecutor(FakeClock& clock);

  void async(Work work) override;
  TimerHandle asyncAfter(Millis delay, Work work) override;
  TimerHandle repeating(Millis initialDelay, Millis interval, Work work) override;
  // True on the thread that built the executor (the test's main thread) and
  // on whichever thread is pumping it.
  bool isCurrent() const override;

  // Runs queued work and timers due by the clock's current reading,
  // including work queued by that work, until nothing is ready. Does not
  // move the clock.
  void runUntilIdle();
  // Moves the clock forward by `by`, stopping at each deadline on the way so
  // work sees the clock read its deadline; due work runs in deadline order,
  // ties in the order queued. The clock ends exactly `by` later.
  void advance(Nanos by);
  // Queued work plus timers not cancelled.
  std::size_t pendingCount() const;

 private:
  using Key = std::pair<Nanos, std::uint64_t>;  // deadline, then order queued
  struct Timer {
    std::shared_ptr<Work> work;
    TimerHandle handle;
    Nanos interval;  // zero for one-shot work
  };

  TimerHandle schedule(Nanos deadline, Nanos interval, Work work);
  // Takes the next ready item, first moving timers due by now to the back
  // of the ready queue. Empty when nothing is ready.
  Work takeReady();
  void setPumping(std::thread::id thread);

  FakeClock& clock_;
  const std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<Work> ready_;
  std::map<Key, Timer> timers_;
  std::uint64_t nextSequence_ = 0;
  std::thread::id pumping_;
};

}  // namespace halvora::test
