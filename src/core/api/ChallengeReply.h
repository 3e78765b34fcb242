#pragma once

#include <optional>
#include <string_view>

#include "core/api/Challenge.h"
#include "platform/time/Clock.h"

namespace halvora {

// What an answer of "proof/challenge" holds: the fields are read from its
// "data" object when there is one, else from the top level.
struct ChallengeReply {
  // A challenge the server gives no lifetime lives this long.
  static constexpr double kDefaultLifetimeSeconds = 20;

  // "server_ts" (seconds since 1970) when it is a number greater than 0;
  // present even when the answer holds no usable challenge.
  std::optional<double> serverTs{};
  // Present when "challenge_id" and "nonce" are both strings; it expires
  // "expires_in" seconds (else 20, at least 1) after `now`.
  std::optional<Challenge> challenge{};

  // Never throws: an answer that is not a JSON object yields neither field.
  static ChallengeReply parse(std::string_view body, WallTime now);
};

}  // namespace halvora
