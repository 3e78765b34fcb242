#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct DBusMessage;

namespace halvora {

// One D-Bus message over libdbus: a method call to build, or a reply to read
// the first argument of. Readers give nothing when the argument is missing
// or of another type, never an error.
class DbusMessage {
 public:
  // An accessible object: the bus name of its application and its path.
  using ObjectRef = std::pair<std::string, std::string>;

  DbusMessage() = default;
  explicit DbusMessage(DBusMessage* adopted) : message_(adopted) {}
  ~DbusMessage();
  DbusMessage(DbusMessage&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}
  DbusMessage& operator=(DbusMessage&& other) noexcept;
  DbusMessage(const DbusMessage&) = delete;
  DbusMessage& operator=(const DbusMessage&) = delete;

  // A call that never starts the destination's service when it does not run.
  static DbusMessage methodCall(const std::string& destination, const std::string& path, const char* interface,
                                const char* method);
  DbusMessage& appendString(const std::string& value);
  DbusMessage& appendStrings(const std::string& first, const std::string& second);

  explicit operator bool() const { return message_ != nullptr; }
  DBusMessage* get() const { return message_; }

  std::optional<std::string> readString() const;  // s or o
  std::optional<std::uint32_t> readUint32() const;
  std::optional<bool> readBoolVariant() const;  // v holding b
  std::optional<std::string> readStringVariant() const;  // v holding s
  std::optional<std::vector<std::uint32_t>> readUint32Array() const;
  std::optional<std::vector<ObjectRef>> readObjectRefs() const;  // a(so)
  std::optional<std::map<std::string, std::string>> readStringMap() const;  // a{ss}

 private:
  DBusMessage* message_ = nullptr;
};

}  // namespace halvora
