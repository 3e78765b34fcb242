#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace halvora {

// The calendar day of `instant` in the IANA time zone `zone` as
// "yyyy-MM-dd" (Gregorian, ASCII digits), so that keys order as text the way
// days order. Nothing when the zone name is unknown (the empty name too).
// Thread-safe.
std::optional<std::string> dayKey(std::string_view zone, WallTime instant);

// The same day in UTC.
std::string utcDayKey(WallTime instant);

}  // namespace halvora
