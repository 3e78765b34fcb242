#include "core/api/ChallengeReply.h"

#include <algorithm>
#include <chrono>

#include "platform/json/JsonFields.h"

namespace halvora {
namespace {

// Keeps now + lifetime inside the clock's range whatever number the server
// sends; no challenge is meant to live anywhere near this long.
constexpr double kMaxLifetimeSeconds = 24 * 3600;

}  // namespace

ChallengeReply ChallengeReply::parse(std::string_view body, WallTime now) {
  using JsonFields::Json;
  ChallengeReply reply;
  Json root;
  try {
    root = JsonFields::parse(body);
  } catch (const JsonError&) {
    return reply;
  }
  if (!root.is_object()) return reply;
  auto data = root.find("data");
  const Json& payload = data != root.end() && data->is_object() ? *data : root;

  // The clock offset moves even when the rest of the answer is unusable.
  if (auto ts = payload.find("server_ts"); ts != payload.end() && ts->is_number() && ts->get<double>() > 0)
    reply.serverTs = ts->get<double>();

  auto id = payload.find("challenge_id");
  auto nonce = payload.find("nonce");
  if (id == payload.end() || !id->is_string() || nonce == payload.end() || !nonce->is_string()) return reply;
  double lifetime = kDefaultLifetimeSeconds;
  if (auto expiresIn = payload.find("expires_in"); expiresIn != payload.end() && expiresIn->is_number())
    lifetime = expiresIn->get<double>();
  lifetime = std::clamp(lifetime, 1.0, kMaxLifetimeSeconds);
  reply.challenge = Challenge{
      .id = id->get<std::string>(),
      .nonce = nonce->get<std::string>(),
      .expiresAt = now + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(lifetime)),
  };
  return reply;
}

}  // namespace halvora
