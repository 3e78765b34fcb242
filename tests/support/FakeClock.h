#pragma once

#include <mutex>

#include "platform/time/Clock.h"

namespace halvora::test {

// A clock that moves only when the test says so. advance() moves all three
// clocks, as time passing while awake does; the other mutators model a
// clock set by hand and a machine that slept.
class FakeClock final : public Clock {
 public:
  // Starts at 2026-01-15 10:00:00 UTC with an uptime of one hour.
  FakeClock();

  WallTime now() const override;
  Nanos uptime() const override;
  Nanos bootTime() const override;

  void advance(Nanos by);
  // Moves only the wall clock (the user or NTP set the time).
  void stepWall(Nanos by);
  void setWall(WallTime t);
  // Moves wall and boot time but not uptime (a sleep of that length).
  void sleep(Nanos by);

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  Nanos uptime_;
  Nanos boot_;
};

}  // namespace halvora::test
