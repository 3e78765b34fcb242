#include "tracker/engine/ClockStepWatch.h"

#include <chrono>

namespace halvora {

namespace {

double toSeconds(Nanos n) { return std::chrono::duration<double>(n).count(); }

}  // namespace

ClockStepWatch::ClockStepWatch(const Clock& clock) : clock_(clock) {}

double ClockStepWatch::takeStep() {
  std::lock_guard lock(lock_);
  const WallTime wall = clock_.now();
  const Nanos boot = clock_.bootTime();
  const double step = lastWall_ ? toSeconds(wall - *lastWall_) - toSeconds(boot - lastBoot_) : 0.0;
  lastWall_ = wall;
  lastBoot_ = boot;
  return step;
}

}  // namespace halvora
