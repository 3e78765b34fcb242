#include "core/session/CurrentUserContext.h"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "support/FakeClock.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

TEST(CurrentUserContextTest, BeforeAnySessionThereIsNoUserAndNoRecentLogin) {
  test::FakeClock clock;
  CurrentUserContext context(clock);
  EXPECT_FALSE(context.userId());
  for (double seconds : {0.0, 12.0, 1e9, std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(context.loggedInWithin(seconds)) << seconds;
}

TEST(CurrentUserContextTest, LoggedInWithinIsStrictOnElapsedWallTime) {
  test::FakeClock clock;
  CurrentUserContext context(clock);
  context.markLoggedIn();
  EXPECT_TRUE(context.loggedInWithin(12));
  EXPECT_FALSE(context.loggedInWithin(0));  // no time passed: 0 > 0 is false

  clock.advance(11999ms);
  EXPECT_TRUE(context.loggedInWithin(12));
  clock.advance(1ms);
  EXPECT_FALSE(context.loggedInWithin(12));
  EXPECT_TRUE(context.loggedInWithin(12.001));

  // Marking again restarts the window; clearing ends it.
  context.markLoggedIn();
  EXPECT_TRUE(context.loggedInWithin(12));
  context.clearLoginMarker();
  EXPECT_FALSE(context.loggedInWithin(12));
}

TEST(CurrentUserContextTest, ClockSetBackAfterLoginCountsAsWithinForAnyNonNegativeSpan) {
  test::FakeClock clock;
  CurrentUserContext context(clock);
  context.markLoggedIn();
  clock.stepWall(-5s);
  EXPECT_TRUE(context.loggedInWithin(0));
  EXPECT_TRUE(context.loggedInWithin(12));
  EXPECT_FALSE(context.loggedInWithin(-6));
}

TEST(CurrentUserContextTest, ClearingTheUserKeepsTheLoginMarker) {
  test::FakeClock clock;
  CurrentUserContext context(clock);
  context.setUserId(42);
  context.markLoggedIn();
  EXPECT_EQ(context.userId(), 42);

  context.setUserId(std::nullopt);
  EXPECT_FALSE(context.userId());
  EXPECT_TRUE(context.loggedInWithin(12));
}

}  // namespace
}  // namespace halvora
