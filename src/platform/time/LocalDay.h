#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace halvora {

// The calendar day an instant falls on in an IANA time zone, with the span
// of instants over which that stays true: a caller keeps the key while the
// clock stays inside the span instead of asking the zone rules every time.
// The span ends at the next local midnight or at the zone's next change of
// offset, whichever comes first (a change may move the key either way), and
// starts no earlier than the day or the offset in force did; a clock stepped
// out of it either way needs a fresh day.
struct LocalDay {
  std::string key;  // "yyyy-MM-dd"
  // The day's first instant: local midnight, or the change of offset that
  // skipped it. Earlier than validFrom when the offset changed during the day.
  WallTime start{};
  WallTime validFrom{};
  WallTime validUntil{};  // the first instant no longer covered

  bool covers(WallTime instant) const { return validFrom <= instant && instant < validUntil; }

  // Nothing when the zone name is unknown (the empty name too).
  static std::optional<LocalDay> of(std::string_view zone, WallTime instant);
  static LocalDay utc(WallTime instant);
};

}  // namespace halvora
