#include "platform/time/DayKey.h"

#include <gtest/gtest.h>

#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

TEST(DayKeyTest, NamesTheDayInTheZone) {
  const WallTime instant = *TimeFormat::parseIso8601("2024-03-05T23:30:00Z");
  EXPECT_EQ(dayKey("Asia/Tokyo", instant), "2024-03-06");
  EXPECT_EQ(dayKey("UTC", instant), "2024-03-05");
  EXPECT_EQ(dayKey("America/Los_Angeles", instant), "2024-03-05");
  EXPECT_EQ(utcDayKey(instant), "2024-03-05");
}

TEST(DayKeyTest, UnknownZonesGiveNothing) {
  const WallTime instant = *TimeFormat::parseIso8601("2024-03-05T23:30:00Z");
  EXPECT_EQ(dayKey("Bad/Zone", instant), std::nullopt);
  EXPECT_EQ(dayKey("", instant), std::nullopt);
  EXPECT_EQ(dayKey("../../etc/passwd", instant), std::nullopt);
}

}  // namespace
}  // namespace halvora
