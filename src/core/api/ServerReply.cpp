#include "core/api/ServerReply.h"

#include "core/api/APIError.h"
#include "core/api/ServerRemark.h"
#include "platform/json/JsonFields.h"

namespace halvora::ServerReply {
namespace {

// The strict reader's answer, with a value of the wrong type taken as absent.
template <class Read>
auto lenient(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::optional<std::string> displayName(const Json& user) {
  for (const char* key : {"fullname", "name", "full_name"}) {
    std::optional<std::string> name = stringField(user, key);
    if (!name) continue;
    if (name->empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> parseObject(std::string_view body) {
  try {
    Json reply = JsonFields::parse(body);
    if (reply.is_object()) return reply;
  } catch (const JsonError&) {
  }
  return std::nullopt;
}

const Json& payload(const Json& reply) {
  const Json* data = objectField(reply, "data");
  return data ? *data : reply;
}

std::optional<std::string> stringField(const Json& object, std::string_view key) {
  return lenient([&] { return JsonFields::optionalString(object, key); });
}

std::optional<std::int64_t> integralField(const Json& object, std::string_view key) {
  return lenient([&] { return JsonFields::optionalIntegral(object, key); });
}

// JSON numbers are always finite: the parser refuses one that overflows.
std::optional<double> numberField(const Json& object, std::string_view key) {
  return lenient([&] { return JsonFields::optionalFinite(object, key); });
}

const Json* objectField(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

Session parseSession(std::string_view body) {
  const Json reply = JsonFields::parse(body);
  if (!reply.is_object()) throw APIError::decode();
  const Json& root = payload(reply);

  std::optional<std::string> access = stringField(root, "access_token");
  if (!access) throw APIError::decode();
  Session session;
  session.accessToken = std::move(*access);
  session.refreshToken = stringField(root, "refresh_token").value_or(session.accessToken);
  if (const Json* user = objectField(root, "user")) {
    session.userId = integralField(*user, "id");
    session.email = stringField(*user, "email");
    session.name = displayName(*user);
  }
  session.expiresAt = numberField(root, "expires_at");
  return session;
}

std::optional<std::string> remark(std::string_view body) {
  const std::optional<Json> reply = parseObject(body);
  return reply ? stringField(*reply, "remark") : std::nullopt;
}

bool isProofRetry(std::string_view body) { return remark(body) == ServerRemark::kProofRetry; }

}  // namespace halvora::ServerReply
