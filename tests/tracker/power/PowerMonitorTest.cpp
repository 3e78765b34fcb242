#include "tracker/power/PowerMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakePowerSource.h"
#include "support/LogWatch.h"

namespace halvora {
namespace {

class PowerMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    monitor.setHandlers([this] { journal.push_back("onSleep"); }, [this] { journal.push_back("onWake"); });
  }
  std::vector<std::string> take() { return std::exchange(journal, {}); }

  std::vector<std::string> journal;
  test::FakePowerSource source{journal};
  PowerMonitor monitor{source};
};

using Journal = std::vector<std::string>;

TEST_F(PowerMonitorTest, HoldsTheInhibitorUntilTheSleepHandlerReturnsAndRetakesItOnWake) {
  monitor.start();
  monitor.start();
  EXPECT_EQ(take(), (Journal{"start", "take"}));
  source.sleep(true);
  EXPECT_EQ(take(), (Journal{"onSleep", "release"}));
  source.sleep(false);
  EXPECT_EQ(take(), (Journal{"take", "onWake"}));
  monitor.stop();
  monitor.stop();
  EXPECT_EQ(take(), (Journal{"stop", "release"}));
}

TEST_F(PowerMonitorTest, LockAndUnlockActOnlyOnAChangeOfTheLockedState) {
  monitor.start();
  take();
  const std::vector<std::pair<bool, Journal>> steps = {
      {true, {"onSleep"}}, {true, {}}, {false, {"onWake"}}, {false, {}}, {true, {"onSleep"}},
  };
  for (const auto& [locked, expected] : steps) {
    source.lock(locked);
    EXPECT_EQ(take(), expected);
  }
  // Stopped: nothing reaches the handlers; a new session starts unlocked.
  monitor.stop();
  take();
  source.lock(false);
  source.sleep(true);
  EXPECT_EQ(take(), Journal{});
  monitor.start();
  take();
  source.lock(false);
  EXPECT_EQ(take(), Journal{});
}

TEST_F(PowerMonitorTest, WithoutLogindTheLossIsLoggedOnce) {
  test::LogWatch log({"PowerMonitor:"});
  source.available = false;
  monitor.start();
  monitor.stop();
  monitor.start();
  EXPECT_EQ(take(), (Journal{"start", "take", "stop", "release", "start", "take"}));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"WARN PowerMonitor: no system bus or logind — sleep and session "
                                                     "lock go unobserved"}));
}

}  // namespace
}  // namespace halvora
