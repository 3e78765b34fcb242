#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/IdleCounter.h"
#include "platform/x11/X11Display.h"

namespace halvora {

// The X server's idle counter (MIT-SCREEN-SAVER), on a connection of its
// own. The tracker's queue and the screenshot service read it at the same
// time, so the connection sits behind a mutex; callers take it before, never
// inside, their own locks.
class X11IdleCounter final : public IdleCounter {
 public:
  // $DISPLAY when `displayName` is empty.
  explicit X11IdleCounter(std::string displayName = {});

  // The counter of $DISPLAY, process-wide.
  static X11IdleCounter& shared();

  // While the server cannot be asked (no display, the connection broke), the
  // time since the last answer is counted as idle: no input is assumed
  // rather than invented. A broken connection is replaced at the next call.
  int64_t idleMilliseconds() override;

 private:
  using Steady = std::chrono::steady_clock;

  const std::string displayName_;
  std::mutex mutex_;
  std::unique_ptr<X11Display> display_;
  int64_t lastAnswer_ = 0;
  Steady::time_point lastAnswerAt_ = Steady::now();
};

}  // namespace halvora
