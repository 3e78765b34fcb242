#include "platform/time/DayKey.h"

#include <date/date.h>

#include <chrono>
#include <cstdio>

namespace halvora {
namespace {

std::string format(date::local_seconds local) {
  const date::year_month_day day{date::floor<date::days>(local)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

std::string utcDayKey(WallTime instant) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  return format(date::local_seconds{seconds.time_since_epoch()});
}

}  // namespace halvora
