#include "platform/time/Clock.h"

#include <time.h>

namespace halvora {
namespace {

Nanos read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  Nanos uptime() const override { return read(CLOCK_MONOTONIC); }
  Nanos bootTime() const override { return read(CLOCK_BOOTTIME); }
};

}  // namespace

Clock& Clock::system() {
  static Clock* clock = new SystemClock();
  return *clock;
}

}  // namespace halvora
