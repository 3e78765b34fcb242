#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/report/ReportContext.h"

namespace halvora {

// An error or exception captured with a report: its type name and text.
struct ReportedError {
  std::string type;
  std::string description;
};

// One anomaly for the makers to see. Build it with designated initialisers:
//   ErrorReporter::report({.kind = "clock_skew", .message = "...",
//                          .context = {{"ahead_seconds", std::int64_t{n}}},
//                          .throttleKey = "clock-skew"});
struct ErrorReport {
  std::string kind;     // snake_case: "crash", "api_error", ...
  std::string message;  // one-line summary
  ReportContext context{};
  // Reports sharing a key are limited to one per 600 s; none: never throttled.
  std::optional<std::string> throttleKey{};
  std::optional<ReportedError> error{};
  std::optional<ReportedError> exception{};
  // File name -> plain-text contents, for the error-tracking event only.
  std::map<std::string, std::string> attachments{};
};

}  // namespace halvora
