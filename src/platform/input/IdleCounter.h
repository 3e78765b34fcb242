#pragma once

#include <cstdint>

namespace halvora {

// The session's count of time since the last keyboard, pointer or wheel
// input of any device. Built from the input events themselves, so a program
// that only keeps the screen awake does not reset it.
class IdleCounter {
 public:
  virtual ~IdleCounter() = default;

  // Milliseconds since the last input; never negative. Callable from any
  // thread.
  virtual int64_t idleMilliseconds() = 0;
};

}  // namespace halvora
