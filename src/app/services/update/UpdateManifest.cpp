#include "app/services/update/UpdateManifest.h"

#include "platform/json/JsonFields.h"

namespace halvora {

UpdateManifest UpdateManifest::decode(std::string_view text) {
  const JsonFields::Json json = JsonFields::parse(text);
  const JsonFields::Json& object = JsonFields::requireObject(json, "latest.json");
  return {.version = JsonFields::requireString(object, "version"),
          .path = JsonFields::optionalString(object, "path"),
          .url = JsonFields::optionalString(object, "url"),
          .sha256 = JsonFields::optionalString(object, "sha256"),
          .size = JsonFields::optionalInteger(object, "size"),
          .notes = JsonFields::optionalString(object, "notes"),
          .mandatory = JsonFields::optionalBool(object, "mandatory")};
}

std::string UpdateManifest::encode() const {
  JsonFields::Json object = JsonFields::Json::object();
  object["version"] = version;
  JsonFields::putOptional(object, "path", path);
  JsonFields::putOptional(object, "url", url);
  JsonFields::putOptional(object, "sha256", sha256);
  JsonFields::putOptional(object, "size", size);
  JsonFields::putOptional(object, "notes", notes);
  JsonFields::putOptional(object, "mandatory", mandatory);
  return JsonFields::dump(object);
}

}  // namespace halvora
