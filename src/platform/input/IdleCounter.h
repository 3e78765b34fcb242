#pragma once

#include <cstdint>

namespace halvora {

// The session's own count of time since the last input of any kind (also
// reset by input nobody typed: pointer warps, screensaver resets).
class IdleCounter {
 public:
  virtual ~IdleCounter() = default;

  // Milliseconds since the last input; never negative. Callable from any
  // thread.
  virtual int64_t idleMilliseconds() = 0;
};

}  // namespace halvora
