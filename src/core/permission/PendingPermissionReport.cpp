#include "core/permission/PendingPermissionReport.h"

#include <nlohmann/json.hpp>

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const PendingPermissionReport& report) {
  json = nlohmann::json::object();
  json["permission"] = report.permission;
  json["granted"] = report.granted;
  json["occurredAt"] = report.occurredAt;
}

void from_json(const nlohmann::json& json, PendingPermissionReport& report) {
  const Json& object = requireObject(json, "pending permission report");
  report = PendingPermissionReport{.permission = requireString(object, "permission"),
                                   .granted = requireBool(object, "granted"),
                                   .occurredAt = requireFinite(object, "occurredAt")};
}

}  // namespace halvora
