#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "tracker/power/PowerEvents.h"

namespace halvora::test {

// A power monitor the test fires by hand. Like the real one it calls the
// handlers only while started, on the thread that fires. Thread-safe.
class FakePowerEvents final : public PowerEvents {
 public:
  void setHandlers(std::function<void()> onSleep, std::function<void()> onWake) override {
    std::lock_guard lock(mutex_);
    onSleep_ = std::move(onSleep);
    onWake_ = std::move(onWake);
  }
  void start() override {
    ++starts;
    started = true;
  }
  void stop() override {
    ++stops;
    started = false;
  }

  // Sleep or screen lock; returns when the handler returns. False when
  // stopped (nothing called).
  bool fireSleep() { return fire(&FakePowerEvents::onSleep_); }
  // Wake or unlock.
  bool fireWake() { return fire(&FakePowerEvents::onWake_); }

  std::atomic<bool> started{false};
  std::atomic<int> starts{0}, stops{0};

 private:
  bool fire(std::function<void()> FakePowerEvents::*which) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      handler = this->*which;
    }
    if (!started || !handler) return false;
    handler();
    return true;
  }

  std::mutex mutex_;
  std::function<void()> onSleep_;
  std::function<void()> onWake_;
};

}  // namespace halvora::test
