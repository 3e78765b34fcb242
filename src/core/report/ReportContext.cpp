#include "core/report/ReportContext.h"

namespace halvora {

void ReportContext::set(const std::string& key, std::optional<ReportValue> value) {
  for (auto& [name, held] : *this) {
    if (name == key) {
      held = std::move(value);
      return;
    }
  }
  emplace_back(key, std::move(value));
}

}  // namespace halvora
