#include "support/FakeClock.h"

namespace halvora::test {

FakeClock::FakeClock()
    : wall_(std::chrono::sys_days(std::chrono::year(2026) / 1 / 15) + std::chrono::hours(10)),
      uptime_(std::chrono::hours(1)),
      boot_(std::chrono::hours(1)) {}

WallTime FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

Nanos FakeClock::uptime() const {
  std::lock_guard lock(mutex_);
  return uptime_;
}

Nanos FakeClock::bootTime() const {
  std::lock_guard lock(mutex_);
  return boot_;
}

void FakeClock::advance(Nanos by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(by);
  uptime_ += by;
  boot_ += by;
}

void FakeClock::stepWall(Nanos by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(by);
}

void FakeClock::setWall(WallTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

void FakeClock::sleep(Nanos by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(by);
  boot_ += by;
}

}  // namespace halvora::test
