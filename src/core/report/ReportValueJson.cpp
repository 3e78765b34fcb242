#include "core/report/ReportValueJson.h"

#include <variant>

namespace halvora {

nlohmann::ordered_json reportValueJson(const ReportValue& value) {
  return std::visit([](const auto& held) { return nlohmann::ordered_json(held); }, value);
}

}  // namespace halvora
