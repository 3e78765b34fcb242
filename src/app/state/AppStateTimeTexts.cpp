// The time texts of the windows, the menu bar and the notices.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/state/AppState.h"

namespace halvora {

std::string AppState::format(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
  return text;
}

std::string AppState::formatShort(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  if (s >= 1 && s <= 59) return "< 1m";
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s % 3600 / 60));
  return text;
}

std::string AppState::idleDurationPhrase(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  std::string phrase;
  if (s >= 3600) phrase += std::to_string(s / 3600) + "h ";
  if (s >= 60) phrase += std::to_string(s % 3600 / 60) + "m ";
  return phrase + std::to_string(s % 60) + "s";
}

}  // namespace halvora
