#pragma once

#include <mutex>
#include <optional>

#include "platform/time/Clock.h"

namespace halvora {

// Measures how far the wall clock moved beyond the time that really passed
// since it last looked. Boot time keeps counting through a suspend and a
// stalled thread, so only a clock set by the user or NTP is left over. The
// anchor is never reset, so a step is seen whenever it happened: between two
// looks a second apart, or across an idle hour or a pause between sessions.
// Thread-safe: each step is handed to exactly one caller.
class ClockStepWatch {
 public:
  explicit ClockStepWatch(const Clock& clock);

  // The step since the previous call, in seconds, positive when the clock
  // jumped forward; 0 on the first call.
  double takeStep();

 private:
  const Clock& clock_;
  std::mutex lock_;
  std::optional<WallTime> lastWall_;
  Nanos lastBoot_{};
};

}  // namespace halvora
