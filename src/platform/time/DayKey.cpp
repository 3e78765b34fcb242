#include "platform/time/DayKey.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace halvora {
namespace {

template <class Duration>
std::string format(date::local_time<Duration> local) {
  const date::year_month_day day{date::floor<date::days>(local)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

std::optional<std::string> dayKey(std::string_view zone, WallTime instant) {
  if (zone.empty()) return std::nullopt;
  const date::time_zone* found = nullptr;
  try {
    found = date::locate_zone(zone);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  return format(found->to_local(std::chrono::floor<std::chrono::seconds>(instant)));
}

std::string utcDayKey(WallTime instant) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  return format(date::local_seconds{seconds.time_since_epoch()});
}

}  // namespace halvora
