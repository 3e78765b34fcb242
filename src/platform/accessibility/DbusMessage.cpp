#include "platform/accessibility/DbusMessage.h"

#include <dbus/dbus.h>

#include <iterator>

namespace halvora {

namespace {

// The first argument of `message`, when it has the type `type`.
bool firstArgument(DBusMessage* message, int type, DBusMessageIter& iter) {
  return message && dbus_message_iter_init(message, &iter) && dbus_message_iter_get_arg_type(&iter) == type;
}

std::optional<std::string> basicString(DBusMessageIter& iter) {
  const int type = dbus_message_iter_get_arg_type(&iter);
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
  const char* value = nullptr;
  dbus_message_iter_get_basic(&iter, &value);
  return std::string(value ? value : "");
}

// The first argument as an array of two-string items (structs "(so)" or
// dictionary entries "{ss}").
std::optional<std::vector<std::pair<std::string, std::string>>> stringPairs(DBusMessage* message, int itemType) {
  DBusMessageIter iter;
  if (!firstArgument(message, DBUS_TYPE_ARRAY, iter)) return std::nullopt;
  DBusMessageIter item;
  dbus_message_iter_recurse(&iter, &item);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (; dbus_message_iter_get_arg_type(&item) == itemType; dbus_message_iter_next(&item)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&item, &field);
    std::optional<std::string> first = basicString(field);
    if (!first || !dbus_message_iter_next(&field)) return std::nullopt;
    std::optional<std::string> second = basicString(field);
    if (!second) return std::nullopt;
    pairs.emplace_back(std::move(*first), std::move(*second));
  }
  return pairs;
}

}  // namespace

DbusMessage::~DbusMessage() {
  if (message_) dbus_message_unref(message_);
}

DbusMessage& DbusMessage::operator=(DbusMessage&& other) noexcept {
  if (this != &other) {
    if (message_) dbus_message_unref(message_);
    message_ = std::exchange(other.message_, nullptr);
  }
  return *this;
}

DbusMessage DbusMessage::methodCall(const std::string& destination, const std::string& path, const char* interface,
                                    const char* method) {
  // libdbus aborts on an invalid object path; a peer's answer is not trusted.
  if (!dbus_validate_path(path.c_str(), nullptr) || !dbus_validate_bus_name(destination.c_str(), nullptr)) return {};
  DbusMessage call(dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method));
  if (call) dbus_message_set_auto_start(call.get(), FALSE);
  return call;
}

DbusMessage& DbusMessage::appendString(const std::string& value) {
  const char* text = value.c_str();
  if (message_ && dbus_validate_utf8(text, nullptr))
    dbus_message_append_args(message_, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  return *this;
}

DbusMessage& DbusMessage::appendStrings(const std::string& first, const std::string& second) {
  return appendString(first).appendString(second);
}

std::optional<std::string> DbusMessage::readString() const {
  DBusMessageIter iter;
  if (!message_ || !dbus_message_iter_init(message_, &iter)) return std::nullopt;
  return basicString(iter);
}

std::optional<std::uint32_t> DbusMessage::readUint32() const {
  DBusMessageIter iter;
  if (!firstArgument(message_, DBUS_TYPE_UINT32, iter)) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(&iter, &value);
  return value;
}

std::optional<bool> DbusMessage::readBoolVariant() const {
  DBusMessageIter iter;
  if (!firstArgument(message_, DBUS_TYPE_VARIANT, iter)) return std::nullopt;
  DBusMessageIter inner;
  dbus_message_iter_recurse(&iter, &inner);
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&inner, &value);
  return value != FALSE;
}

std::optional<std::string> DbusMessage::readStringVariant() const {
  DBusMessageIter iter;
  if (!firstArgument(message_, DBUS_TYPE_VARIANT, iter)) return std::nullopt;
  DBusMessageIter inner;
  dbus_message_iter_recurse(&iter, &inner);
  return basicString(inner);
}

std::optional<std::vector<std::uint32_t>> DbusMessage::readUint32Array() const {
  DBusMessageIter iter;
  if (!firstArgument(message_, DBUS_TYPE_ARRAY, iter)) return std::nullopt;
  DBusMessageIter item;
  dbus_message_iter_recurse(&iter, &item);
  std::vector<std::uint32_t> values;
  for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_UINT32; dbus_message_iter_next(&item)) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&item, &value);
    values.push_back(value);
  }
  return values;
}

std::optional<std::vector<DbusMessage::ObjectRef>> DbusMessage::readObjectRefs() const {
  return stringPairs(message_, DBUS_TYPE_STRUCT);
}

std::optional<std::map<std::string, std::string>> DbusMessage::readStringMap() const {
  auto pairs = stringPairs(message_, DBUS_TYPE_DICT_ENTRY);
  if (!pairs) return std::nullopt;
  return std::map<std::string, std::string>(std::make_move_iterator(pairs->begin()),
                                            std::make_move_iterator(pairs->end()));
}

}  // namespace halvora
