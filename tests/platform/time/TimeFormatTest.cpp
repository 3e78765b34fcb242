#include "platform/time/TimeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace halvora {
namespace {

using namespace std::chrono;

WallTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, nanoseconds extra = {}) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + extra;
}

const WallTime kSample = at(2026, 12, 16, 7, 16, 24);

TEST(TimeFormatTest, FormatsAndReadsBackEveryForm) {
  struct Case {
    WallTime t;
    std::string wire, log, isoFraction, http;
  };
  const std::vector<Case> cases = {
      {kSample + nanoseconds(123'456'789), "2026-12-16 07:16:24", "2026-12-16 07:16:24.123",
       "2026-12-16T07:16:24.123Z", "Wed, 16 Dec 2026 07:16:24 GMT"},
      {at(2024, 2, 29, 23, 59, 59, milliseconds(999)), "2024-02-29 23:59:59", "2024-02-29 23:59:59.999",
       "2024-02-29T23:59:59.999Z", "Thu, 29 Feb 2024 23:59:59 GMT"},
      {at(1999, 12, 31, 23, 59, 59, milliseconds(500)), "1999-12-31 23:59:59", "1999-12-31 23:59:59.500",
       "1999-12-31T23:59:59.500Z", "Fri, 31 Dec 1999 23:59:59 GMT"},
      // Before 1970 the sub-second part still rounds down, not towards 1970.
      {WallTime() - milliseconds(250), "1969-12-31 23:59:59", "1969-12-31 23:59:59.750",
       "1969-12-31T23:59:59.750Z", "Wed, 31 Dec 1969 23:59:59 GMT"},
      {WallTime(), "1970-01-01 00:00:00", "1970-01-01 00:00:00.000", "1970-01-01T00:00:00.000Z",
       "Thu, 01 Jan 1970 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    const WallTime whole = floor<seconds>(c.t);
    EXPECT_EQ(TimeFormat::wireText(c.t), c.wire);
    EXPECT_EQ(TimeFormat::logStamp(c.t), c.log);
    EXPECT_EQ(TimeFormat::iso8601(c.t, true), c.isoFraction);
    EXPECT_EQ(TimeFormat::iso8601(c.t), c.wire.substr(0, 10) + "T" + c.wire.substr(11) + "Z");
    EXPECT_EQ(TimeFormat::httpDate(c.t), c.http);
    std::string basic = c.wire.substr(0, 4) + c.wire.substr(5, 2) + c.wire.substr(8, 2) + "T" + c.wire.substr(11, 2) +
                        c.wire.substr(14, 2) + c.wire.substr(17, 2) + "Z";
    EXPECT_EQ(TimeFormat::iso8601Basic(c.t), basic);

    EXPECT_EQ(TimeFormat::parseWireText(c.wire), whole);
    EXPECT_EQ(TimeFormat::parseIso8601(c.isoFraction), floor<milliseconds>(c.t));
    EXPECT_EQ(TimeFormat::parseIso8601(TimeFormat::iso8601(c.t)), whole);
    EXPECT_EQ(TimeFormat::parseHttpDate(c.http), whole);
  }
}

TEST(TimeFormatTest, WireTextParsingIsStrict) {
  EXPECT_EQ(TimeFormat::parseWireText("2000-02-29 12:00:00"), at(2000, 2, 29, 12));
  for (const char* text : {
           "",
           "2026-02-29 00:00:00",   // not a leap year
           "1900-02-29 00:00:00",   // century, not a leap year
           "2026-04-31 00:00:00",
           "2026-13-01 00:00:00",
           "2026-00-10 00:00:00",
           "2026-01-00 00:00:00",
           "2026-01-01 24:00:00",
           "2026-01-01 23:60:00",
           "2026-01-01 23:59:60",
           "2026-1-01 00:00:00",
           "2026-01-01T00:00:00",
           "2026-01-01 00:00:00 ",
           " 2026-01-01 00:00:00",
           "2026-01-01 00:00:00.5",
           "2026-01-01 00:00:0x",
           "+026-01-01 00:00:00",
           "2026-01-01 00:00",
           "1600-01-01 00:00:00",  // outside what a WallTime holds
       }) {
    EXPECT_EQ(TimeFormat::parseWireText(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(TimeFormatTest, Iso8601ParsingTakesOffsetsAndFractions) {
  struct Case {
    const char* text;
    WallTime expected;
  };
  for (const Case& c : std::vector<Case>{
           {"2026-12-16T07:16:24Z", kSample},
           {"2026-12-16T07:16:24.123Z", kSample + milliseconds(123)},
           {"2026-12-16T07:16:24.5+00:00", kSample + milliseconds(500)},
           {"2026-12-16T07:16:24.123456789123Z", kSample + nanoseconds(123'456'789)},
           {"2026-12-16T09:16:24+02:00", kSample},
           {"2026-12-16T02:46:24-0430", kSample},
           {"2026-12-31T23:30:00-01:00", at(2027, 1, 1, 0, 30)},
       }) {
    EXPECT_EQ(TimeFormat::parseIso8601(c.text), c.expected) << c.text;
  }
  for (const char* text : {
           "",
           "2026-12-16T07:16:24",
           "2026-12-16 07:16:24Z",
           "2026-12-16T07:16:24.Z",
           "2026-12-16T07:16:24+2:00",
           "2026-12-16T07:16:24+02",
           "2026-12-16T07:16:24+24:00",
           "2026-12-16T07:16:24+02:60",
           "2026-12-16T07:16:24Zx",
           "2026-12-16T07:16:24z",
           "2026-02-30T00:00:00Z",
       }) {
    EXPECT_EQ(TimeFormat::parseIso8601(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(TimeFormatTest, HttpDateParsingTakesAllThreeForms) {
  const WallTime sunday = at(1994, 11, 6, 8, 49, 37);
  struct Case {
    const char* text;
    WallTime expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Sun, 06 Nov 1994 08:49:37 GMT", sunday},
           {"Sunday, 06-Nov-94 08:49:37 GMT", sunday},
           {"Sun Nov  6 08:49:37 1994", sunday},
           {"Wed Dec 16 07:16:24 2026", kSample},
           {"Saturday, 01-Jan-00 00:00:00 GMT", at(2000, 1, 1)},
           {"Thursday, 01-Jan-70 00:00:00 GMT", WallTime()},
           {"Mon, 06 Nov 1994 08:49:37 GMT", sunday},  // wrong weekday name
       }) {
    EXPECT_EQ(TimeFormat::parseHttpDate(c.text), c.expected) << c.text;
  }
  for (const char* text : {
           "",
           "Sun, 06 Nov 1994 08:49:37 UTC",
           "Sun, 6 Nov 1994 08:49:37 GMT",
           "sun, 06 Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 08:49:37 GMT ",
           "Sunday, 06 Nov 1994 08:49:37 GMT",
           "Sun, 06-Nov-94 08:49:37 GMT",
           "Sun Nov 6 08:49:37 1994",
           "Sun Nov  6 08:49:37 1994 GMT",
           "Sun, 31 Feb 1994 08:49:37 GMT",
           "Sun, 06 Foo 1994 08:49:37 GMT",
           "Xyz, 06 Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 25:49:37 GMT",
       }) {
    EXPECT_EQ(TimeFormat::parseHttpDate(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(TimeFormatTest, EpochSecondsKeepSubSecondPrecision) {
  EXPECT_EQ(TimeFormat::secondsSince2001(at(2001, 1, 1)), 0.0);
  EXPECT_EQ(TimeFormat::secondsSince2001(kSample), 819098184.0);
  EXPECT_EQ(TimeFormat::secondsSince1970(kSample), 1797405384.0);
  EXPECT_EQ(TimeFormat::secondsSince2001(at(2000, 12, 31, 23, 59, 59, milliseconds(500))), -0.5);
  EXPECT_EQ(TimeFormat::secondsSince1970(WallTime() - milliseconds(250)), -0.25);

  EXPECT_EQ(TimeFormat::fromSecondsSince2001(0.25), at(2001, 1, 1) + milliseconds(250));
  EXPECT_EQ(TimeFormat::fromSecondsSince1970(-0.75), WallTime() - milliseconds(750));
  EXPECT_EQ(TimeFormat::fromSecondsSince2001(819098184.0), kSample);

  // Today's times survive the trip through a double to well under a microsecond.
  const WallTime precise = kSample + nanoseconds(123'456'789);
  EXPECT_LT(abs(TimeFormat::fromSecondsSince2001(TimeFormat::secondsSince2001(precise)) - precise), microseconds(1));
  EXPECT_LT(abs(TimeFormat::fromSecondsSince1970(TimeFormat::secondsSince1970(precise)) - precise), microseconds(1));

  // Nonsense input stays defined.
  EXPECT_EQ(TimeFormat::fromSecondsSince1970(std::nan("")), WallTime());
  EXPECT_GT(TimeFormat::fromSecondsSince1970(1e300), at(2200, 1, 1));
  EXPECT_LT(TimeFormat::fromSecondsSince2001(-std::numeric_limits<double>::infinity()), at(1720, 1, 1));
}

}  // namespace
}  // namespace halvora
