#include "core/api/ServerReply.h"

#include "core/api/APIError.h"
#include "platform/json/JsonFields.h"

namespace halvora::ServerReply {
namespace {

using JsonFields::Json;

// Reads an optional field, taking a value of the wrong type as absent: the
// server's reply is not ours to reject field by field.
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
    auto found = user.find(key);
    if (found == user.end() || !found->is_string()) continue;
    std::string name = found->get<std::string>();
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace

Session parseSession(std::string_view body) {
  const Json reply = JsonFields::parse(body);
  if (!reply.is_object()) throw APIError::decode();
  auto data = reply.find("data");
  const Json& root = data != reply.end() && data->is_object() ? *data : reply;

  auto access = root.find("access_token");
  if (access == root.end() || !access->is_string()) throw APIError::decode();
  Session session;
  session.accessToken = access->get<std::string>();
  auto refresh = root.find("refresh_token");
  session.refreshToken = refresh != root.end() && refresh->is_string() ? refresh->get<std::string>() : session.accessToken;
  if (auto user = root.find("user"); user != root.end() && user->is_object()) {
    session.userId = lenient([&] { return JsonFields::optionalIntegral(*user, "id"); });
    session.email = lenient([&] { return JsonFields::optionalString(*user, "email"); });
    session.name = displayName(*user);
  }
  session.expiresAt = lenient([&] { return JsonFields::optionalFinite(root, "expires_at"); });
  return session;
}

std::optional<std::string> remark(std::string_view body) {
  try {
    const Json reply = JsonFields::parse(body);
    if (!reply.is_object()) return std::nullopt;
    auto found = reply.find("remark");
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

bool isProofRetry(std::string_view body) { return remark(body) == "proof_retry"; }

}  // namespace halvora::ServerReply
