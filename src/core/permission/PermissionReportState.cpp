#include "core/permission/PermissionReportState.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const PermissionReportState& state) {
  json = nlohmann::json::object();
  json["lastReported"] = nlohmann::json::object();
  for (const auto& [permission, granted] : state.lastReported) json["lastReported"][permission] = granted;
  json["pending"] = state.pending;
}

void from_json(const nlohmann::json& json, PermissionReportState& state) {
  const Json& object = requireObject(json, "permission reports");
  if (!object.contains("lastReported")) throw JsonError("missing \"lastReported\"");
  const Json& reported = requireObject(object.at("lastReported"), "lastReported");
  PermissionReportState decoded;
  for (const auto& item : reported.items()) decoded.lastReported[item.key()] = requireBool(reported, item.key());
  for (const Json& entry : requireArray(object, "pending"))
    decoded.pending.push_back(entry.get<PendingPermissionReport>());
  state = std::move(decoded);
}

}  // namespace halvora
