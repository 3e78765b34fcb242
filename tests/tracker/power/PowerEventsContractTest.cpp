// The tracker is tested over FakePowerEvents and runs over PowerMonitor: the
// two must agree on when the handlers run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakePowerEvents.h"
#include "support/FakePowerSource.h"
#include "tracker/power/PowerMonitor.h"

namespace halvora {
namespace {

struct FakeEventsRig {
  PowerEvents& events() { return fake; }
  void sleep() { fake.fireSleep(); }
  void wake() { fake.fireWake(); }
  test::FakePowerEvents fake;
};

struct MonitorRig {
  PowerEvents& events() { return monitor; }
  void sleep() { source.sleep(true); }
  void wake() { source.sleep(false); }
  std::vector<std::string> journal;
  test::FakePowerSource source{journal};
  PowerMonitor monitor{source};
};

template <class Rig>
class PowerEventsContractTest : public testing::Test {
 protected:
  void SetUp() override {
    rig.events().setHandlers([this] { calls.push_back("sleep"); }, [this] { calls.push_back("wake"); });
  }
  std::vector<std::string> sleepAndWake() {
    calls.clear();
    rig.sleep();
    rig.wake();
    return calls;
  }

  Rig rig;
  std::vector<std::string> calls;
};

using Rigs = testing::Types<FakeEventsRig, MonitorRig>;
TYPED_TEST_SUITE(PowerEventsContractTest, Rigs);

TYPED_TEST(PowerEventsContractTest, HandlersRunOnlyWhileStarted) {
  using Calls = std::vector<std::string>;
  auto& events = this->rig.events();
  EXPECT_EQ(this->sleepAndWake(), Calls{});
  events.start();
  EXPECT_EQ(this->sleepAndWake(), (Calls{"sleep", "wake"}));
  events.stop();
  EXPECT_EQ(this->sleepAndWake(), Calls{});
  events.stop();
  events.start();
  EXPECT_EQ(this->sleepAndWake(), (Calls{"sleep", "wake"}));
}

}  // namespace
}  // namespace halvora
