#include "app/state/IdleClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "support/FakeClock.h"
#include "support/TestExecutor.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class IdleClockTest : public testing::Test {
 protected:
  IdleClockTest() { MainExecutor::install(&executor); }
  ~IdleClockTest() override {
    idle.reset();
    MainExecutor::install(nullptr);
  }

  FakeClock clock;
  TestExecutor executor{clock};
  WallTime serverNow = clock.now();
  std::shared_ptr<IdleClock> idle = std::make_shared<IdleClock>(executor, [this] { return serverNow; });

  void pass(Nanos by) {
    serverNow += by;
    executor.advance(by);
  }
};

TEST_F(IdleClockTest, CountsFromTheBackDatedStartAtOnceThenEverySecond) {
  idle->start(serverNow - milliseconds(90'700));
  EXPECT_EQ(idle->seconds(), 90);
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 91);
}

TEST_F(IdleClockTest, ASecondStartRestartsWithOneTimer) {
  idle->start(serverNow - seconds(30));
  idle->start(serverNow - seconds(5));
  EXPECT_EQ(idle->seconds(), 5);
  EXPECT_EQ(executor.pendingCount(), 1u);
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 6);
}

TEST_F(IdleClockTest, AFiringQueuedBeforeStopLeavesZero) {
  idle->start(serverNow - seconds(10));
  // Due at the same instant as the timer but queued after it: the timer's
  // firing has queued its tick when this stop runs.
  executor.asyncAfter(seconds(1), [this] { idle->stop(); });
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 0);
  EXPECT_FALSE(idle->since());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(IdleClockTest, NeverDropsWhenTheServerClockStepsBack) {
  idle->start(serverNow - seconds(100));
  serverNow -= seconds(40);
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 100);
  pass(seconds(40));
  EXPECT_EQ(idle->seconds(), 101);
}

TEST_F(IdleClockTest, AStartInTheFutureShowsZeroUntilItPasses) {
  std::vector<std::int64_t> shown;
  auto subscription = idle->seconds.subscribe([&](const std::int64_t& s) { shown.push_back(s); });
  idle->start(serverNow + milliseconds(1500));
  pass(seconds(1));
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 0);
  pass(seconds(1));
  EXPECT_EQ(idle->seconds(), 1);
  // Written at every tick, also unchanged.
  EXPECT_EQ(shown, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace halvora::test
