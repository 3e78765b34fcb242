#pragma once

#include <string>

#include "platform/time/Clock.h"

namespace halvora {

// The calendar day of `instant` in UTC as "yyyy-MM-dd" (Gregorian, ASCII
// digits), so that keys order as text the way days order. LocalDay gives the
// day in other zones.
std::string utcDayKey(WallTime instant);

}  // namespace halvora
