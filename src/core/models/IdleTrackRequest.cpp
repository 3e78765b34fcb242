#include "core/models/IdleTrackRequest.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const IdleTrackRequest& request) {
  json = nlohmann::json::object();
  putOptional(json, "project_id", request.projectId);
  putOptional(json, "task_id", request.taskId);
  json["idle_started_at"] = request.idleStartedAt;
  json["idle_ended_at"] = request.idleEndedAt;
  json["time_in_seconds"] = request.timeInSeconds;
  json["resumed"] = request.resumed;
}

void from_json(const nlohmann::json& json, IdleTrackRequest& request) {
  const Json& object = requireObject(json, "idle track request");
  request = IdleTrackRequest{
      .projectId = optionalIntegral(object, "project_id"),
      .taskId = optionalIntegral(object, "task_id"),
      .idleStartedAt = requireString(object, "idle_started_at"),
      .idleEndedAt = requireString(object, "idle_ended_at"),
      .timeInSeconds = requireIntegral(object, "time_in_seconds"),
      .resumed = requireBool(object, "resumed"),
  };
}

}  // namespace halvora
