#include "platform/time/LocalDay.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/time/DayKey.h"

namespace halvora {
namespace {

using std::chrono::seconds;

WallTime wallTime(date::sys_seconds instant) { return WallTime(instant.time_since_epoch()); }

// The day of `now` under an offset in force from `begin` to `end`, in
// `zone` (none: UTC).
LocalDay dayUnder(date::sys_seconds now, seconds offset, date::sys_seconds begin, date::sys_seconds end,
                  const date::time_zone* zone) {
  // Local wall time written as if it were UTC, so day arithmetic is plain.
  const date::sys_seconds local = now + offset;
  const date::sys_seconds midnight = date::floor<date::days>(local);
  const date::sys_seconds from = std::max(midnight - offset, begin);
  const date::sys_seconds until = std::min(midnight + date::days(1) - offset, end);
  // The offset at midnight may differ from the one now; a midnight the
  // clocks skipped maps to the change that skipped it.
  const date::sys_seconds start =
      zone ? zone->to_sys(date::local_seconds(midnight.time_since_epoch()), date::choose::earliest) : midnight;
  return LocalDay{.key = utcDayKey(wallTime(local)),
                  .start = wallTime(start),
                  .validFrom = wallTime(from),
                  .validUntil = wallTime(until)};
}

}  // namespace

std::optional<LocalDay> LocalDay::of(std::string_view zone, WallTime instant) {
  if (zone.empty()) return std::nullopt;
  const date::time_zone* found = nullptr;
  try {
    found = date::locate_zone(zone);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const auto now = date::floor<seconds>(instant);
  const date::sys_info info = found->get_info(now);
  return dayUnder(now, info.offset, info.begin, info.end, found);
}

LocalDay LocalDay::utc(WallTime instant) {
  const auto now = date::floor<seconds>(instant);
  return dayUnder(now, seconds(0), date::sys_seconds::min(), date::sys_seconds::max(), nullptr);
}

}  // namespace halvora
