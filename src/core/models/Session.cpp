#include "core/models/Session.h"

#include "platform/json/JsonFields.h"

namespace halvora {

using namespace JsonFields;

void to_json(nlohmann::json& json, const Session& session) {
  json = nlohmann::json::object();
  json["accessToken"] = session.accessToken;
  json["refreshToken"] = session.refreshToken;
  putOptional(json, "userId", session.userId);
  putOptional(json, "email", session.email);
  putOptional(json, "name", session.name);
  putOptional(json, "expiresAt", session.expiresAt);
}

void from_json(const nlohmann::json& json, Session& session) {
  const Json& object = requireObject(json, "session");
  session = Session{
      .accessToken = requireString(object, "accessToken"),
      .refreshToken = requireString(object, "refreshToken"),
      .userId = optionalIntegral(object, "userId"),
      .email = optionalString(object, "email"),
      .name = optionalString(object, "name"),
      .expiresAt = optionalFinite(object, "expiresAt"),
  };
}

}  // namespace halvora
