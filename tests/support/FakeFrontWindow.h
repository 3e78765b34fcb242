#pragma once

#include <atomic>
#include <mutex>

#include "tracker/window/FrontWindow.h"

namespace halvora::test {

// A scripted active-window monitor: the test sets what is in front.
// Thread-safe.
class FakeFrontWindow final : public FrontWindow {
 public:
  void start() override {
    ++starts;
    running = true;
  }
  void stop() override {
    ++stops;
    running = false;
  }
  WindowSnapshot snapshot() override {
    std::lock_guard lock(mutex_);
    return front_;
  }
  void snapshotInto(WindowSnapshot& into) override {
    std::lock_guard lock(mutex_);
    into = front_;
  }

  void show(WindowSnapshot front) {
    std::lock_guard lock(mutex_);
    front_ = std::move(front);
  }

  std::atomic<bool> running{false};
  std::atomic<int> starts{0}, stops{0};

 private:
  std::mutex mutex_;
  WindowSnapshot front_;
};

}  // namespace halvora::test
