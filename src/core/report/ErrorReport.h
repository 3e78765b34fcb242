#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvora {

// One context value of a report; keeps its JSON type on the wire (a list of
// integers is sent as a JSON array).
using ReportValue = std::variant<std::string, std::int64_t, double, bool, std::vector<std::int64_t>>;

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
  // Details in the order given; entries without a value are dropped before
  // the report is sent.
  std::vector<std::pair<std::string, std::optional<ReportValue>>> context{};
  // Reports sharing a key are limited to one per 600 s; none: never throttled.
  std::optional<std::string> throttleKey{};
  std::optional<ReportedError> error{};
  std::optional<ReportedError> exception{};
  // File name -> plain-text contents, for the error-tracking event only.
  std::map<std::string, std::string> attachments{};
};

}  // namespace halvora
