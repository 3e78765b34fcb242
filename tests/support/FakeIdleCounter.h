#pragma once

#include <atomic>
#include <cstdint>

#include "platform/input/IdleCounter.h"

namespace halvora::test {

// An idle counter that says what the test sets.
class FakeIdleCounter final : public IdleCounter {
 public:
  int64_t idleMilliseconds() override { return milliseconds.load(); }
  void setSeconds(double seconds) { milliseconds.store(static_cast<int64_t>(seconds * 1000)); }

  std::atomic<int64_t> milliseconds{0};
};

}  // namespace halvora::test
