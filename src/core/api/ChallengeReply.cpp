#include "core/api/ChallengeReply.h"

#include <algorithm>
#include <chrono>

#include "core/api/ServerReply.h"

namespace halvora {
namespace {

// Keeps now + lifetime inside the clock's range whatever number the server
// sends; no challenge is meant to live anywhere near this long.
constexpr double kMaxLifetimeSeconds = 24 * 3600;

}  // namespace

ChallengeReply ChallengeReply::parse(std::string_view body, WallTime now) {
  ChallengeReply reply;
  const std::optional<ServerReply::Json> root = ServerReply::parseObject(body);
  if (!root) return reply;
  const ServerReply::Json& payload = ServerReply::payload(*root);

  // The clock offset moves even when the rest of the answer is unusable.
  if (auto ts = ServerReply::numberField(payload, "server_ts"); ts && *ts > 0) reply.serverTs = ts;

  std::optional<std::string> id = ServerReply::stringField(payload, "challenge_id");
  std::optional<std::string> nonce = ServerReply::stringField(payload, "nonce");
  if (!id || !nonce) return reply;
  const double lifetime =
      std::clamp(ServerReply::numberField(payload, "expires_in").value_or(kDefaultLifetimeSeconds), 1.0,
                 kMaxLifetimeSeconds);
  reply.challenge = Challenge{
      .id = std::move(*id),
      .nonce = std::move(*nonce),
      .expiresAt = now + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(lifetime)),
  };
  return reply;
}

}  // namespace halvora
