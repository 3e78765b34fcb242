#include "tracker/screenshot/PendingMeta.h"

#include "platform/json/JsonError.h"
#include "platform/json/JsonFields.h"

namespace halvora {

std::string PendingMeta::encode() const {
  JsonFields::Json object = {{"projectId", projectId}, {"taskId", taskId}, {"takenAt", takenAt}};
  JsonFields::putOptional(object, "ext", ext);
  JsonFields::putOptional(object, "userId", userId);
  return JsonFields::dump(object);
}

std::optional<PendingMeta> PendingMeta::decode(std::string_view text) {
  try {
    const JsonFields::Json json = JsonFields::parse(text);
    const JsonFields::Json& object = JsonFields::requireObject(json, "screenshot metadata");
    return PendingMeta{.projectId = JsonFields::requireIntegral(object, "projectId"),
                       .taskId = JsonFields::requireIntegral(object, "taskId"),
                       .takenAt = JsonFields::requireString(object, "takenAt"),
                       .ext = JsonFields::optionalString(object, "ext"),
                       .userId = JsonFields::optionalIntegral(object, "userId")};
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace halvora
