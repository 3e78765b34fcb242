#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/time/TimeFormat.h"
#include "tracker/screenshot/ScreenshotControl.h"

namespace halvora::test {

// Records every call of the tracker as one line, in order:
// "start <project> <task> <interval> <idle threshold>", "stop",
// "idleStarted <wire time>", "idleEnded <wire time>", "flushPending force".
// Thread-safe. An upload pass returns at once unless `onFlushPending` is set;
// `onCall` sees every call's line once it is recorded.
class RecordingScreenshotControl final : public ScreenshotControl {
 public:
  void start(std::int64_t projectId, std::int64_t taskId, int intervalSeconds, int idleThresholdSeconds) override {
    record("start " + std::to_string(projectId) + " " + std::to_string(taskId) + " " + std::to_string(intervalSeconds) +
           " " + std::to_string(idleThresholdSeconds));
  }
  void stop() override { record("stop"); }
  void markIdleStarted(WallTime at) override { record("idleStarted " + TimeFormat::wireText(at)); }
  void markIdleEnded(WallTime at) override { record("idleEnded " + TimeFormat::wireText(at)); }
  void flushPending(bool force) override {
    record(force ? "flushPending force" : "flushPending");
    if (onFlushPending) onFlushPending();
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

  // Run inside the calls; set before the tracker may call them.
  std::function<void()> onFlushPending;
  std::function<void(const std::string& call)> onCall;

 private:
  void record(std::string call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    if (onCall) onCall(call);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace halvora::test
