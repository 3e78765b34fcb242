#pragma once

#include <optional>
#include <string>
#include <string_view>

// The words of a server answer's top-level "remark" that the client acts on.
namespace halvora::ServerRemark {

// The request needs a new challenge and proof.
inline constexpr std::string_view kProofRetry = "proof_retry";
// The session is refused: not signed in, revoked, or unknown to the server.
inline constexpr std::string_view kUnauthenticated = "unauthenticated";
inline constexpr std::string_view kSessionRevoked = "session_revoked";
inline constexpr std::string_view kSessionMissing = "session_missing";
// The account is banned: a forced logout whatever the status.
inline constexpr std::string_view kBanned = "banned";

// A remark that refuses the session and is healed by one refresh.
inline bool isAuthentication(const std::optional<std::string>& remark) {
  return remark == kUnauthenticated || remark == kSessionRevoked || remark == kSessionMissing;
}

// A remark by which a successful refresh answer refuses the session.
inline bool refusesRefresh(const std::optional<std::string>& remark) {
  return isAuthentication(remark) || remark == kBanned;
}

}  // namespace halvora::ServerRemark
