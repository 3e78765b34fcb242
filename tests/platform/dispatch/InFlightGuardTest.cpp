#include "platform/dispatch/InFlightGuard.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace halvora {
namespace {

// A run may end with its lock held or released, by a return or a throw; the
// flag is clear afterwards in every case, and cleared with the mutex held.
TEST(InFlightGuardTest, ClearsTheFlagOnEveryWayOutWithTheMutexHeld) {
  struct Case {
    const char* what;
    bool releaseLock;
    bool fail;
  };
  const Case cases[] = {
      {"returns holding the lock", false, false},
      {"returns with the lock released", true, false},
      {"throws with the lock released", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    bool inFlight = false;
    std::unique_lock lock(mutex);
    const auto run = [&] {
      const InFlightGuard guard(lock, inFlight);
      EXPECT_TRUE(inFlight);
      if (c.releaseLock) lock.unlock();
      if (c.fail) throw std::runtime_error("upload failed");
    };
    if (c.fail) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    EXPECT_FALSE(inFlight);
    EXPECT_TRUE(lock.owns_lock());
  }
}

}  // namespace
}  // namespace halvora
