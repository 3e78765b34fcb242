#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/report/ErrorReport.h"

namespace halvora {

// One event for the error-tracking service, as the reporter scopes it.
struct ErrorTrackingEvent {
  enum class Level { fatal, error, warning };
  enum class Variant { message, error, exception };

  Level level = Level::warning;
  Variant variant = Variant::message;
  std::string message;                      // the report's message
  std::optional<ReportedError> captured{};  // the error or exception, per variant
  std::vector<std::pair<std::string, std::string>> tags{};
  std::vector<std::pair<std::string, ReportValue>> extras{};
  std::map<std::string, std::string> attachments{};  // plain text, by file name
  std::vector<std::string> fingerprint{};           // empty: the service groups
  std::optional<std::string> userId{};

  // The value of a tag, or nothing.
  std::optional<std::string> tag(const std::string& name) const {
    for (const auto& [key, value] : tags)
      if (key == name) return value;
    return std::nullopt;
  }
};

}  // namespace halvora
