#include "core/outbox/PendingTask.h"

#include <nlohmann/json.hpp>

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const PendingTask& task) {
  json = nlohmann::json::object();
  json["localId"] = task.localId;
  json["projectId"] = task.projectId;
  json["title"] = task.title;
  json["createdAt"] = task.createdAt;
}

void from_json(const nlohmann::json& json, PendingTask& task) {
  const Json& object = requireObject(json, "pending task");
  task = PendingTask{.localId = requireString(object, "localId"),
                     .projectId = requireIntegral(object, "projectId"),
                     .title = requireString(object, "title"),
                     .createdAt = requireString(object, "createdAt")};
}

}  // namespace halvora
