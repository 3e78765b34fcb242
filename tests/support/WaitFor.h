#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace halvora::test {

// Polls `condition` every 10 ms until it holds (true) or `limit` has passed
// (false): for what another thread or process brings about. The limit only
// ends a wait for what never comes, so it is generous: a loaded machine may
// take many times the usual.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace halvora::test
