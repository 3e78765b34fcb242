#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvora {

// The signed-in user's login state in its stored form (camel-case keys).
// The tokens are secrets: never log or report them.
struct Session {
  std::string accessToken{};
  std::string refreshToken{};
  std::optional<std::int64_t> userId{};
  std::optional<std::string> email{};
  std::optional<std::string> name{};
  // Access-token expiry in milliseconds since 1970-01-01 UTC, kept exactly as
  // the server gave it (fraction included).
  std::optional<double> expiresAt{};
};

void to_json(nlohmann::json& json, const Session& session);
// Throws JsonError when a token is missing or null, or any field has the
// wrong type.
void from_json(const nlohmann::json& json, Session& session);

}  // namespace halvora
