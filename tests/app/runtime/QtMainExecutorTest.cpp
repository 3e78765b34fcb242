// The Qt-backed main executor on a real event loop: these runs take a few
// tens of milliseconds of real time, as Qt's timers do.
#include "app/runtime/QtMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/QtTestApplication.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class QtMainExecutorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
};

TEST_F(QtMainExecutorTest, RunsWorkOnTheMainThreadInTheOrderQueued) {
  QtMainExecutor executor;
  std::vector<std::string> ran;
  bool onMain = true;
  executor.async([&] { ran.push_back("a"); });
  std::thread other([&] {
    EXPECT_FALSE(executor.isCurrent());
    executor.async([&] {
      onMain = onMain && executor.isCurrent();
      ran.push_back("from another thread");
    });
  });
  other.join();
  executor.async([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs before the event loop does";
  ASSERT_TRUE(test::processEventsUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "from another thread", "b"}));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(executor.isCurrent());
}

TEST_F(QtMainExecutorTest, DelayedWorkWaitsAndCancelledWorkNeverRuns) {
  QtMainExecutor executor;
  const auto start = Steady::now();
  Steady::time_point ranAt{};
  bool cancelledRan = false;
  executor.asyncAfter(40ms, [&] { ranAt = Steady::now(); });
  TimerHandle cancelled = executor.asyncAfter(20ms, [&] { cancelledRan = true; });
  cancelled.cancel();
  ASSERT_TRUE(test::processEventsUntil([&] { return ranAt != Steady::time_point{}; }));
  EXPECT_GE(ranAt - start, 40ms);
  test::processEventsUntil([] { return false; }, 30ms);
  EXPECT_FALSE(cancelledRan);
}

TEST_F(QtMainExecutorTest, RepeatingWorkRunsUntilCancelled) {
  QtMainExecutor executor;
  int runs = 0;
  TimerHandle handle = executor.repeating(10ms, 10ms, [&] { ++runs; });
  ASSERT_TRUE(test::processEventsUntil([&] { return runs >= 3; }));
  handle.cancel();
  const int atCancel = runs;
  test::processEventsUntil([] { return false; }, 50ms);
  EXPECT_EQ(runs, atCancel);
  EXPECT_THROW(executor.repeating(0ms, 0ms, [] {}), std::invalid_argument);
}

TEST_F(QtMainExecutorTest, ServesAsTheInstalledMainExecutor) {
  QtMainExecutor executor;
  MainExecutor::install(&executor);
  bool ran = false;
  MainExecutor::post([&] { ran = MainExecutor::isMainThread(); });
  EXPECT_TRUE(test::processEventsUntil([&] { return ran; }));
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace halvora
