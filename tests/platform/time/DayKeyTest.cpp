#include "platform/time/DayKey.h"

#include <gtest/gtest.h>

#include "platform/time/LocalDay.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

WallTime utc(const char* iso) { return *TimeFormat::parseIso8601(iso); }

std::optional<std::string> dayKey(std::string_view zone, WallTime instant) {
  const std::optional<LocalDay> day = LocalDay::of(zone, instant);
  if (!day) return std::nullopt;
  return day->key;
}

TEST(DayKeyTest, NamesTheDayInTheZone) {
  const WallTime instant = utc("2024-03-05T23:30:00Z");
  EXPECT_EQ(dayKey("Asia/Tokyo", instant), "2024-03-06");
  EXPECT_EQ(dayKey("UTC", instant), "2024-03-05");
  EXPECT_EQ(dayKey("America/Los_Angeles", instant), "2024-03-05");
  EXPECT_EQ(utcDayKey(instant), "2024-03-05");
  EXPECT_EQ(LocalDay::utc(instant).key, "2024-03-05");
  EXPECT_EQ(LocalDay::utc(instant).start, utc("2024-03-05T00:00:00Z"));
}

TEST(DayKeyTest, UnknownZonesGiveNothing) {
  const WallTime instant = utc("2024-03-05T23:30:00Z");
  EXPECT_EQ(dayKey("Bad/Zone", instant), std::nullopt);
  EXPECT_EQ(dayKey("", instant), std::nullopt);
  EXPECT_EQ(dayKey("../../etc/passwd", instant), std::nullopt);
}

// The span a day's key holds for ends at local midnight or at a change of
// offset, and every instant inside it has that key. The day itself starts
// at local midnight whatever the offset did since.
TEST(DayKeyTest, TheKeyHoldsFromTheDaysStartOrOffsetChangeToTheNext) {
  struct Case {
    const char* zone;
    const char* instant;
    const char* key;
    const char* start;
    const char* from;
    const char* until;
  };
  const Case cases[] = {
      {"UTC", "2024-03-05T23:30:00Z", "2024-03-05", "2024-03-05T00:00:00Z", "2024-03-05T00:00:00Z",
       "2024-03-06T00:00:00Z"},
      {"Asia/Tokyo", "2024-03-05T23:30:00Z", "2024-03-06", "2024-03-05T15:00:00Z", "2024-03-05T15:00:00Z",
       "2024-03-06T15:00:00Z"},
      // Summer time from 02:00 local: the span stops at the change, and the
      // rest of the day has a span of its own, on a day that began an hour
      // of the new offset earlier than its midnight would read now.
      {"Europe/Berlin", "2024-03-31T00:30:00Z", "2024-03-31", "2024-03-30T23:00:00Z", "2024-03-30T23:00:00Z",
       "2024-03-31T01:00:00Z"},
      {"Europe/Berlin", "2024-03-31T12:00:00Z", "2024-03-31", "2024-03-30T23:00:00Z", "2024-03-31T01:00:00Z",
       "2024-03-31T22:00:00Z"},
      // Summer time began at midnight: the day started at 01:00 local.
      {"America/Sao_Paulo", "2018-11-04T12:00:00Z", "2018-11-04", "2018-11-04T03:00:00Z", "2018-11-04T03:00:00Z",
       "2018-11-05T02:00:00Z"},
      // A 30-minute offset.
      {"Asia/Kolkata", "2024-03-05T18:29:59Z", "2024-03-05", "2024-03-04T18:30:00Z", "2024-03-04T18:30:00Z",
       "2024-03-05T18:30:00Z"},
  };
  for (const Case& c : cases) {
    const std::optional<LocalDay> day = LocalDay::of(c.zone, utc(c.instant));
    ASSERT_TRUE(day) << c.zone;
    EXPECT_EQ(day->key, c.key) << c.zone << " " << c.instant;
    EXPECT_EQ(day->start, utc(c.start)) << c.zone << " " << c.instant;
    EXPECT_EQ(day->validFrom, utc(c.from)) << c.zone << " " << c.instant;
    EXPECT_EQ(day->validUntil, utc(c.until)) << c.zone << " " << c.instant;
    EXPECT_EQ(dayKey(c.zone, day->validFrom), c.key);
    EXPECT_EQ(dayKey(c.zone, day->validUntil - std::chrono::seconds(1)), c.key);
    EXPECT_TRUE(day->covers(day->validFrom));
    EXPECT_FALSE(day->covers(day->validUntil));
    EXPECT_FALSE(day->covers(day->validFrom - std::chrono::nanoseconds(1)));
  }
}

}  // namespace
}  // namespace halvora
