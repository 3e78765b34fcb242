#include "support/TestExecutor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/FakeClock.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;

class TestExecutorTest : public testing::Test {
 protected:
  // Milliseconds since the test started, as the clock reads now.
  long long elapsedMs() const {
    return std::chrono::duration_cast<milliseconds>(clock.uptime() - start).count();
  }
  // Work that records its name and the moment it ran.
  Work record(std::string name) {
    return [this, name] { runs.push_back(name + "@" + std::to_string(elapsedMs())); };
  }

  FakeClock clock;
  const Nanos start = clock.uptime();
  TestExecutor executor{clock};
  std::vector<std::string> runs;
};

TEST_F(TestExecutorTest, RunsQueuedWorkInOrderIncludingWorkItQueuesWithoutMovingTime) {
  executor.async([&] {
    runs.push_back("a");
    executor.async(record("c"));
  });
  executor.async(record("b"));
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(executor.pendingCount(), 2u);

  executor.runUntilIdle();

  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b@0", "c@0"}));
  EXPECT_EQ(clock.uptime(), start);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(TestExecutorTest, DelayedWorkRunsAtItsDeadlineInDeadlineThenQueueOrder) {
  executor.asyncAfter(milliseconds(30), record("late"));
  executor.asyncAfter(milliseconds(10), record("first"));
  executor.asyncAfter(milliseconds(10), record("second"));
  executor.asyncAfter(milliseconds(20), record("middle"));

  executor.advance(milliseconds(9));
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(elapsedMs(), 9);

  executor.advance(milliseconds(16));
  EXPECT_EQ(runs, (std::vector<std::string>{"first@10", "second@10", "middle@20"}));
  EXPECT_EQ(elapsedMs(), 25);

  executor.advance(Nanos(5'000'000));
  EXPECT_EQ(runs.back(), "late@30");
  EXPECT_EQ(elapsedMs(), 30);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(TestExecutorTest, WorkQueuedByDelayedWorkRunsWithinTheSameAdvance) {
  executor.asyncAfter(milliseconds(10), [&] {
    runs.push_back("outer@" + std::to_string(elapsedMs()));
    executor.asyncAfter(milliseconds(5), record("delayed"));
    executor.asyncAfter(milliseconds(0), record("due-now"));
    executor.async(record("queued"));
  });

  executor.advance(milliseconds(20));

  EXPECT_EQ(runs, (std::vector<std::string>{"outer@10", "queued@10", "due-now@10", "delayed@15"}));
  EXPECT_EQ(elapsedMs(), 20);
}

TEST_F(TestExecutorTest, RepeatingRunsOnItsGridUntilCancelledFromInside) {
  TimerHandle handle;
  handle = executor.repeating(milliseconds(10), milliseconds(5), [&] {
    runs.push_back(std::to_string(elapsedMs()));
    if (runs.size() == 4) handle.cancel();
  });

  executor.advance(milliseconds(9));
  EXPECT_TRUE(runs.empty());
  executor.advance(milliseconds(100));

  EXPECT_EQ(runs, (std::vector<std::string>{"10", "15", "20", "25"}));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(TestExecutorTest, CancelledTimersNeverRun) {
  int runCount = 0;
  TimerHandle once = executor.asyncAfter(milliseconds(10), [&] { ++runCount; });
  TimerHandle repeating = executor.repeating(milliseconds(10), milliseconds(10), [&] { ++runCount; });
  executor.advance(milliseconds(10));
  ASSERT_EQ(runCount, 2);

  TimerHandle cancelledEarly = executor.asyncAfter(milliseconds(5), [&] { ++runCount; });
  cancelledEarly.cancel();
  repeating.cancel();
  executor.advance(milliseconds(100));

  EXPECT_EQ(runCount, 2);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(TestExecutorTest, MissedRepeatingRunsCollapseIntoOneAndTheGridContinues) {
  executor.repeating(milliseconds(10), milliseconds(10), record("tick"));

  // Time passes without the executor being pumped, as when the main thread
  // is busy: three runs are missed.
  clock.advance(milliseconds(35));
  executor.runUntilIdle();
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@35"}));

  executor.advance(milliseconds(15));
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@35", "tick@40", "tick@50"}));
}

TEST_F(TestExecutorTest, WorkQueuedFromAnotherThreadRunsWhenPumpedOnTheMainThread) {
  bool currentOnOtherThread = true;
  std::thread other([&] {
    currentOnOtherThread = executor.isCurrent();
    executor.async([&] { runs.push_back(executor.isCurrent() ? "async on main" : "async elsewhere"); });
    executor.asyncAfter(milliseconds(5), record("delayed"));
  });
  other.join();

  EXPECT_FALSE(currentOnOtherThread);
  EXPECT_TRUE(executor.isCurrent());
  EXPECT_EQ(executor.pendingCount(), 2u);
  executor.advance(milliseconds(5));
  EXPECT_EQ(runs, (std::vector<std::string>{"async on main", "delayed@5"}));

  // Whichever thread pumps is the executor's thread while the work runs.
  bool currentWhileRunning = false;
  executor.async([&] { currentWhileRunning = executor.isCurrent(); });
  std::thread pump([&] {
    executor.runUntilIdle();
    currentOnOtherThread = executor.isCurrent();
  });
  pump.join();
  EXPECT_TRUE(currentWhileRunning);
  EXPECT_FALSE(currentOnOtherThread);
}

TEST_F(TestExecutorTest, ExceptionFromWorkReachesThePumpAndLeavesTheRestQueued) {
  executor.async([] { throw std::runtime_error("boom"); });
  executor.async(record("after"));

  EXPECT_THROW(executor.runUntilIdle(), std::runtime_error);
  EXPECT_EQ(executor.pendingCount(), 1u);
  executor.runUntilIdle();
  EXPECT_EQ(runs, (std::vector<std::string>{"after@0"}));
}

}  // namespace
}  // namespace halvora::test
