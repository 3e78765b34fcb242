#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvora {

// One context value of a report; keeps its JSON type on the wire (a list of
// integers is sent as a JSON array).
using ReportValue = std::variant<std::string, std::int64_t, double, bool, std::vector<std::int64_t>>;

// The details of a report, in the order given; entries without a value are
// dropped before the report is sent. Built like the list it is:
//   ReportContext context{{"endpoint", path}, {"status", std::int64_t{401}}};
class ReportContext : public std::vector<std::pair<std::string, std::optional<ReportValue>>> {
 public:
  using vector::vector;

  // Replaces the value of the entry `key`, keeping its place, or appends an
  // entry when there is none.
  void set(const std::string& key, std::optional<ReportValue> value);
};

}  // namespace halvora
