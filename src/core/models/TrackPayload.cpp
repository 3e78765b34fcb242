#include "core/models/TrackPayload.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

namespace {

template <class Element>
std::optional<std::vector<Element>> optionalList(const Json& object, std::string_view key) {
  const Json* list = optionalArray(object, key);
  if (!list) return std::nullopt;
  return list->get<std::vector<Element>>();
}

}  // namespace

void to_json(nlohmann::json& json, const TrackPayload& payload) {
  json = nlohmann::json::object();
  putOptional(json, "project_id", payload.projectId);
  putOptional(json, "task_id", payload.taskId);
  json["started_at"] = payload.startedAt;
  json["ended_at"] = payload.endedAt;
  json["time_in_seconds"] = payload.timeInSeconds;
  json["total_time"] = payload.totalTime;
  json["mouse_counts"] = payload.mouseCounts;
  json["keyboard_counts"] = payload.keyboardCounts;
  json["subtract_seconds"] = payload.subtractSeconds;
  json["tracked"] = payload.tracked;
  json["input_tracked"] = payload.inputTracked;
  json["overall"] = payload.overall;
  putOptional(json, "tracking_session_id", payload.trackingSessionId);
  putOptional(json, "prev_hash", payload.prevHash);
  putOptional(json, "chunk_hash", payload.chunkHash);
  putOptional(json, "activity_minutes", payload.activityMinutes);
  putOptional(json, "apps", payload.apps);
  putOptional(json, "urls", payload.urls);
}

void from_json(const nlohmann::json& json, TrackPayload& payload) {
  const Json& object = requireObject(json, "track payload");
  // `id` is left to its initialiser: any "id" in the input is ignored.
  payload = TrackPayload{
      .projectId = optionalIntegral(object, "project_id"),
      .taskId = optionalIntegral(object, "task_id"),
      .startedAt = requireString(object, "started_at"),
      .endedAt = requireString(object, "ended_at"),
      .timeInSeconds = requireIntegral(object, "time_in_seconds"),
      .totalTime = requireIntegral(object, "total_time"),
      .mouseCounts = requireIntegral(object, "mouse_counts"),
      .keyboardCounts = requireIntegral(object, "keyboard_counts"),
      .subtractSeconds = requireIntegral(object, "subtract_seconds"),
      .tracked = requireIntegral(object, "tracked"),
      .inputTracked = requireIntegral(object, "input_tracked"),
      .overall = requireIntegral(object, "overall"),
      .trackingSessionId = optionalString(object, "tracking_session_id"),
      .prevHash = optionalString(object, "prev_hash"),
      .chunkHash = optionalString(object, "chunk_hash"),
      .activityMinutes = optionalList<MinuteBucketPayload>(object, "activity_minutes"),
      .apps = optionalList<TrackApp>(object, "apps"),
      .urls = optionalList<TrackUrl>(object, "urls"),
  };
}

}  // namespace halvora
