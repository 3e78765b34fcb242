#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/dispatch/MainExecutor.h"

namespace halvora::test {

// The main thread of a helper program: work posted from any thread runs
// when the main thread pumps. Only async() is needed by the helpers.
class PumpedMainExecutor final : public MainExecutor {
 public:
  void async(Work work) override {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  TimerHandle asyncAfter(Millis, Work) override { throw std::logic_error("no timers on the helper's main thread"); }
  TimerHandle repeating(Millis, Millis, Work) override {
    throw std::logic_error("no timers on the helper's main thread");
  }
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }

  // Runs posted work on the calling thread for `length`.
  void runFor(std::chrono::steady_clock::duration length) {
    const auto until = std::chrono::steady_clock::now() + length;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!wake_.wait_until(lock, until, [this] { return !ready_.empty(); })) return;
      Work work = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> ready_;
};

}  // namespace halvora::test
