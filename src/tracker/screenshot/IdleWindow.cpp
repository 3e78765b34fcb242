#include "tracker/screenshot/IdleWindow.h"

#include "platform/json/JsonError.h"
#include "platform/json/JsonFields.h"

namespace halvora {

std::string IdleWindow::encodeList(const std::vector<IdleWindow>& windows) {
  JsonFields::Json list = JsonFields::Json::array();
  for (const IdleWindow& window : windows) {
    JsonFields::Json object = {{"start", window.start}};
    JsonFields::putOptional(object, "end", window.end);
    list.push_back(std::move(object));
  }
  return JsonFields::dump(list);
}

std::optional<std::vector<IdleWindow>> IdleWindow::decodeList(std::string_view text) {
  try {
    const JsonFields::Json json = JsonFields::parse(text);
    if (!json.is_array()) return std::nullopt;
    std::vector<IdleWindow> windows;
    for (const JsonFields::Json& element : json) {
      const JsonFields::Json& object = JsonFields::requireObject(element, "idle window");
      windows.push_back({.start = JsonFields::requireFinite(object, "start"),
                         .end = JsonFields::optionalFinite(object, "end")});
    }
    return windows;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace halvora
