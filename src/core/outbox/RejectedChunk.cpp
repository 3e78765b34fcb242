#include "core/outbox/RejectedChunk.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const RejectedChunk& chunk) {
  json = nlohmann::json::object();
  json["payload"] = chunk.payload;
  putOptional(json, "rejectReason", chunk.rejectReason);
  putOptional(json, "rejectedAt", chunk.rejectedAt);
  json["requeueCount"] = chunk.requeueCount;
}

void from_json(const nlohmann::json& json, RejectedChunk& chunk) {
  const Json& object = requireObject(json, "rejected chunk");
  if (!object.contains("payload")) throw JsonError("missing \"payload\"");
  chunk = RejectedChunk{
      .payload = object.at("payload").get<TrackPayload>(),
      .rejectReason = optionalString(object, "rejectReason"),
      .rejectedAt = optionalFinite(object, "rejectedAt"),
      .requeueCount = requireIntegral(object, "requeueCount"),
  };
}

}  // namespace halvora
