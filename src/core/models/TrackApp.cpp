#include "core/models/TrackApp.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const TrackApp& app) {
  json = nlohmann::json::object();
  json["appName"] = app.appName;
  json["name"] = app.name;
  json["seconds"] = app.seconds;
  putOptional(json, "url", app.url);
}

void from_json(const nlohmann::json& json, TrackApp& app) {
  const Json& object = requireObject(json, "track app");
  app = TrackApp{
      .appName = requireString(object, "appName"),
      .name = requireString(object, "name"),
      .seconds = requireIntegral(object, "seconds"),
      .url = optionalString(object, "url"),
  };
}

}  // namespace halvora
