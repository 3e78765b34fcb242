#pragma once

#include <string>

#include "platform/time/Clock.h"

namespace halvora {

// A short-lived server challenge that a device proof signs.
struct Challenge {
  std::string id{};
  std::string nonce{};
  // On the local wall clock.
  WallTime expiresAt{};
};

}  // namespace halvora
