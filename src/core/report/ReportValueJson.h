#pragma once

#include <nlohmann/json.hpp>

#include "core/report/ErrorReport.h"

namespace halvora {

// A context value as JSON of its own type: text stays a string, numbers stay
// numbers, booleans stay booleans.
nlohmann::ordered_json reportValueJson(const ReportValue& value);

}  // namespace halvora
