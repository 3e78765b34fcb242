#include "app/state/ServerJson.h"

#include <algorithm>

#include "platform/json/JsonFields.h"

namespace halvora::ServerJson {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

const json& payload(const json& root) {
  const json* data = member(root, "data");
  return data && data->is_object() ? *data : root;
}

std::optional<std::vector<json>> objects(const json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  if (!std::ranges::all_of(*value, [](const json& element) { return element.is_object(); })) return std::nullopt;
  return value->get<std::vector<json>>();
}

std::optional<std::string> text(const json& object, const char* key) {
  const json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> firstText(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto found = text(object, key)) return found;
  }
  return std::nullopt;
}

std::optional<std::int64_t> integral(const json* value) {
  return value ? JsonFields::integralValue(*value) : std::nullopt;
}

std::optional<std::string> firstValidationMessage(const json& reply) {
  const json* message = member(reply, "message");
  if (!message || !message->is_object()) return std::nullopt;
  const json* errors = member(*message, "error");
  if (!errors || !errors->is_array() || errors->empty()) return std::nullopt;
  if (!std::ranges::all_of(*errors, [](const json& error) { return error.is_string(); })) return std::nullopt;
  return errors->front().get<std::string>();
}

std::optional<json> parse(const std::string& body) {
  try {
    return JsonFields::parse(body);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace halvora::ServerJson
