#pragma once

#include <mutex>

#include "core/clock/ClockSkewMonitor.h"
#include "platform/time/Clock.h"

namespace halvora {

// The agent's one notion of "now": the local wall clock, corrected by the
// clock-skew monitor's offset once that offset is larger than 30 s either
// way. now() is what time stamps sent to the server are taken from and never
// runs backwards in a process; comparisonNow() is the same correction
// without that guard, for comparisons and elapsed-time arithmetic.
//
// Any thread may call either; neither fails. The monitor's lock is released
// before this clock's own lock is taken; the two are never held together.
class ServerClock {
 public:
  // The offset is applied only when its magnitude is strictly above this.
  static constexpr double deadBandSeconds = 30.0;

  // The process-wide instance on the system clock and the shared monitor;
  // never destroyed.
  static ServerClock& shared();

  ServerClock(Clock& clock, ClockSkewMonitor& monitor);
  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;

  // currentDate() and correctedDate() of the shared instance.
  static WallTime now();
  static WallTime comparisonNow();

  // The corrected time, never earlier than any value this instance handed
  // out before: when the correction jumps back, time stands still until the
  // corrected time passes the last value again.
  WallTime currentDate();
  // The corrected time, without the guard; it does not touch the last value.
  WallTime correctedDate() const;

 private:
  Clock& clock_;
  ClockSkewMonitor& monitor_;
  std::mutex lock_;
  WallTime lastReturned_ = WallTime::min();
};

}  // namespace halvora
