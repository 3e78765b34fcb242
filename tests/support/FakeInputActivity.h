#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tracker/input/InputActivity.h"

namespace halvora::test {

// A scripted input monitor: tests set the idle seconds and the counts the
// next drain returns, and read back what the tracker asked of it. Thread-safe,
// so concurrency tests can call it from several threads.
class FakeInputActivity : public InputActivity {
 public:
  void start() override { ++starts; running = true; }
  void stop() override { ++stops; running = false; }
  void restart() override { ++restarts; }

  // The counts returned (and cleared) by the next drainCounts().
  void addInput(int64_t keyboard, int64_t mouse) {
    std::lock_guard lock(mutex_);
    counts_.keyboard += keyboard;
    counts_.mouse += mouse;
  }
  InputCounts drainCounts() override {
    std::lock_guard lock(mutex_);
    InputCounts out = counts_;
    counts_ = {};
    return out;
  }

  int64_t filteredIdleSeconds() override {
    lastRawOsIdleValue = osIdleSeconds.load();
    return idleSeconds.load();
  }
  void checkHealth() override { ++healthChecks; }
  bool isTapAlive() const override { return tapAlive; }
  bool isTapDelivering() const override { return tapDelivering; }
  int64_t lastRawOsIdle() const override { return lastRawOsIdleValue; }
  std::string idleDiagnostics() override { return "tap=fake"; }
  void resetIdleAnchor() override { ++anchorResets; }
  void setPhantomTrustWindow(double seconds) override { trustWindow = seconds; }

  // Script: what filteredIdleSeconds() returns, and the OS counter it "read".
  std::atomic<int64_t> idleSeconds{0};
  std::atomic<int64_t> osIdleSeconds{0};
  std::atomic<bool> tapAlive{true};
  std::atomic<bool> tapDelivering{true};

  // Record.
  std::atomic<bool> running{false};
  std::atomic<int> starts{0}, stops{0}, restarts{0}, healthChecks{0}, anchorResets{0};
  std::atomic<double> trustWindow{0};

 private:
  std::mutex mutex_;
  InputCounts counts_;
  std::atomic<int64_t> lastRawOsIdleValue{0};
};

}  // namespace halvora::test
