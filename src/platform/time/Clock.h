#pragma once

#include <chrono>

namespace halvora {

using WallTime = std::chrono::system_clock::time_point;
using Nanos = std::chrono::nanoseconds;

// The three clocks the agent reads. Services take a Clock& so tests can use
// a FakeClock (tests/support) and never sleep.
class Clock {
 public:
  virtual ~Clock() = default;

  // Local wall-clock time; may jump when the user or NTP sets the clock.
  virtual WallTime now() const = 0;
  // Time since boot that stops while the machine sleeps (CLOCK_MONOTONIC).
  virtual Nanos uptime() const = 0;
  // Time since boot including sleep (CLOCK_BOOTTIME).
  virtual Nanos bootTime() const = 0;

  // The real clocks, process-wide.
  static Clock& system();
};

}  // namespace halvora
