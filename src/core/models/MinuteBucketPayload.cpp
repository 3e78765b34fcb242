#include "core/models/MinuteBucketPayload.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const MinuteBucketPayload& bucket) {
  json = nlohmann::json::object();
  json["started_at"] = bucket.startedAt;
  json["ended_at"] = bucket.endedAt;
  json["keyboard"] = bucket.keyboard;
  json["mouse"] = bucket.mouse;
  json["overall"] = bucket.overall;
  json["tracked"] = bucket.tracked;
  json["input_tracked"] = bucket.inputTracked;
  json["total_time"] = bucket.totalTime;
}

void from_json(const nlohmann::json& json, MinuteBucketPayload& bucket) {
  const Json& object = requireObject(json, "minute bucket");
  bucket = MinuteBucketPayload{
      .startedAt = requireString(object, "started_at"),
      .endedAt = requireString(object, "ended_at"),
      .keyboard = requireIntegral(object, "keyboard"),
      .mouse = requireIntegral(object, "mouse"),
      .overall = requireIntegral(object, "overall"),
      .tracked = requireIntegral(object, "tracked"),
      .inputTracked = requireIntegral(object, "input_tracked"),
      .totalTime = requireIntegral(object, "total_time"),
  };
}

}  // namespace halvora
