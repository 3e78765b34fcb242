#include <gtest/gtest.h>

#include <chrono>

#include "app/state/AppStateFixture.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;

class AppStateBannerTest : public AppStateFixture {
 protected:
  void SetUp() override {
    make();
    fake.onInAppBanner("Heads up", "Something happened");
    run();
  }
  // Moves virtual time to `ms` after the toast was shown.
  void at(int ms) {
    executor.advance(milliseconds(ms) - (clock.uptime() - shownAt));
  }
  Nanos shownAt = clock.uptime();
};

TEST_F(AppStateBannerTest, PausedAtOneAndResumedAtFiveItGoesAtSevenAndAHalf) {
  ASSERT_TRUE(state->banner());
  EXPECT_EQ(state->banner()->kind, Banner::Kind::info);
  at(1000);
  state->pauseBanner();
  at(5000);
  state->resumeBanner();
  at(7499);
  EXPECT_TRUE(state->banner());
  at(7500);
  EXPECT_FALSE(state->banner());
}

TEST_F(AppStateBannerTest, PausedLateItKeepsHalfASecond) {
  at(3200);
  state->pauseBanner();
  state->pauseBanner();  // a second pause does nothing
  at(9000);
  EXPECT_TRUE(state->banner());
  state->resumeBanner();
  at(9499);
  EXPECT_TRUE(state->banner());
  at(9500);
  EXPECT_FALSE(state->banner());
  state->resumeBanner();  // nothing left to resume
  EXPECT_FALSE(state->banner());
}

TEST_F(AppStateBannerTest, ANewToastWhilePausedGetsTheFullTime) {
  at(1000);
  state->pauseBanner();
  const std::string first = state->banner()->id;
  fake.onUpdateError("Download failed");
  run();
  EXPECT_NE(state->banner()->id, first);
  EXPECT_EQ(state->banner()->title, "Update");
  at(4499);
  EXPECT_TRUE(state->banner());
  at(4500);
  EXPECT_FALSE(state->banner());
}

TEST_F(AppStateBannerTest, DismissRemovesItAtOnceAndADroppedStateIgnoresTheDeadline) {
  state->dismissBanner();
  EXPECT_FALSE(state->banner());
  fake.onInAppBanner("Again", "");
  run();
  state.reset();
  at(4000);  // the pending removal finds the state gone
  EXPECT_EQ(executor.pendingCount(), 0u);
}

}  // namespace
}  // namespace halvora::test
