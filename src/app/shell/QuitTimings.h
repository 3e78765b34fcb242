#pragma once

#include <chrono>

namespace halvora {

// The limits of the bounded quit; tests scale them down.
struct QuitTimings {
  // How long the quit waits for the logout upload, and what it asks of it.
  std::chrono::milliseconds syncLimit{12000};
  int syncMaxMillis = 8000;
  int syncMinHoldMillis = 1500;
  // How long it waits for the keychain's held writes.
  std::chrono::milliseconds flushLimit{3000};
};

}  // namespace halvora
