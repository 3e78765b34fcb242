#pragma once

#include <cstdint>

#include "platform/time/Clock.h"

namespace halvora {

// What the tracking engine needs of the screenshot service.
// `ScreenshotService` implements it; tests use a recording fake.
class ScreenshotControl {
 public:
  virtual ~ScreenshotControl() = default;

  // (Re)starts the schedule loop; returns at once. `taskId` is 0 without a task.
  virtual void start(std::int64_t projectId, std::int64_t taskId, int intervalSeconds, int idleThresholdSeconds) = 0;
  // Ends the loop; returns at once.
  virtual void stop() = 0;
  // Opens and closes an idle window: shots taken inside one are discarded.
  virtual void markIdleStarted(WallTime at) = 0;
  virtual void markIdleEnded(WallTime at) = 0;
  // Runs one upload pass and returns when it ends. Blocking: call it from a
  // worker thread, never from the main thread.
  virtual void flushPending(bool force) = 0;
};

}  // namespace halvora
