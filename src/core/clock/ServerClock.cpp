#include "core/clock/ServerClock.h"

#include <cmath>
#include <type_traits>

namespace halvora {

namespace {

// `local` minus `seconds`. The offset is built from whatever dates servers
// send, so it may not fit the 64-bit nanosecond range of a WallTime; the
// result then saturates at that range's ends instead of overflowing.
WallTime minusSeconds(WallTime local, double seconds) {
  static_assert(std::is_same_v<WallTime::duration, Nanos>);
  constexpr double kLimit = 0x1p63;  // the first nanosecond count an int64 cannot hold
  const double nanos = std::round(seconds * 1e9);
  if (nanos >= kLimit) return WallTime::min();
  if (nanos <= -kLimit) return WallTime::max();
  Nanos::rep result;
  if (__builtin_sub_overflow(local.time_since_epoch().count(), static_cast<Nanos::rep>(nanos), &result))
    return nanos > 0 ? WallTime::min() : WallTime::max();
  return WallTime(Nanos(result));
}

}  // namespace

ServerClock& ServerClock::shared() {
  static ServerClock* instance = new ServerClock(Clock::system(), ClockSkewMonitor::shared());
  return *instance;
}

ServerClock::ServerClock(Clock& clock, ClockSkewMonitor& monitor) : clock_(clock), monitor_(monitor) {}

WallTime ServerClock::now() { return shared().currentDate(); }

WallTime ServerClock::comparisonNow() { return shared().correctedDate(); }

WallTime ServerClock::correctedDate() const {
  const double offset = monitor_.offsetSeconds();
  const WallTime local = clock_.now();
  // Small offsets are left alone so that ordinary drift and network delay
  // never move the agent's time; beyond the band the whole offset applies.
  // A NaN offset fails the comparison and so counts as inside the band.
  if (!(std::abs(offset) > deadBandSeconds)) return local;
  return minusSeconds(local, offset);
}

WallTime ServerClock::currentDate() {
  const WallTime corrected = correctedDate();
  std::lock_guard guard(lock_);
  if (corrected < lastReturned_) return lastReturned_;
  lastReturned_ = corrected;
  return corrected;
}

}  // namespace halvora
