#include "core/models/QueuedIdleTrack.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const QueuedIdleTrack& entry) {
  json = nlohmann::json::object();
  json["id"] = entry.id;
  json["request"] = entry.request;
}

void from_json(const nlohmann::json& json, QueuedIdleTrack& entry) {
  const Json& object = requireObject(json, "queued idle track");
  std::string id = requireString(object, "id");
  auto request = object.find("request");
  if (request == object.end()) throw JsonError("field \"request\" is missing");
  // A null or non-object request fails inside the request's own decoding.
  entry = QueuedIdleTrack{.id = std::move(id), .request = request->get<IdleTrackRequest>()};
}

}  // namespace halvora
