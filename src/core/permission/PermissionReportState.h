#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/permission/PendingPermissionReport.h"

namespace halvora {

// The whole content of the permission outbox file: what the server was last
// told per permission, and the changes still waiting, oldest first.
struct PermissionReportState {
  // Permission raw value -> granted value last delivered.
  std::map<std::string, bool> lastReported;
  std::vector<PendingPermissionReport> pending;

  friend bool operator==(const PermissionReportState&, const PermissionReportState&) = default;
};

// JSON object with both "lastReported" (object of booleans) and "pending"
// (array), always written.
void to_json(nlohmann::json& json, const PermissionReportState& state);
// Both keys are required; throws JsonError when one is missing or any part
// is of the wrong type.
void from_json(const nlohmann::json& json, PermissionReportState& state);

}  // namespace halvora
