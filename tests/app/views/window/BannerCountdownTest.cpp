#include "app/views/window/BannerCountdown.h"

#include <gtest/gtest.h>

namespace halvora {
namespace {

using std::chrono::milliseconds;

TEST(BannerCountdownTest, AHoverAfterOneSecondFreezesTheBarAtFiveSevenths) {
  BannerCountdown countdown(Nanos(0));
  EXPECT_NEAR(countdown.pause(milliseconds(1000)), 1 - 1 / 3.5, 1e-9);
  EXPECT_NEAR(countdown.frozenBar(), 0.714, 0.001);
  EXPECT_DOUBLE_EQ(countdown.resume(milliseconds(4000)), 2.5);
}

TEST(BannerCountdownTest, RunsAddUpAndAUsedUpCountdownStaysAtZero) {
  BannerCountdown countdown(Nanos(0));
  countdown.pause(milliseconds(1000));
  countdown.pause(milliseconds(2000));  // a second enter without a leave changes nothing
  EXPECT_DOUBLE_EQ(countdown.usedBefore(), 1.0);
  countdown.resume(milliseconds(5000));
  EXPECT_NEAR(countdown.pause(milliseconds(6500)), 1 - 2.5 / 3.5, 1e-9);
  countdown.resume(milliseconds(7000));
  EXPECT_DOUBLE_EQ(countdown.pause(milliseconds(9000)), 0.0);
  EXPECT_DOUBLE_EQ(countdown.resume(milliseconds(9500)), 0.0);
  EXPECT_TRUE(countdown.running());
}

}  // namespace
}  // namespace halvora
