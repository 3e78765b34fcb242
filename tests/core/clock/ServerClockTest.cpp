#include "core/clock/ServerClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeClock.h"

namespace halvora {
namespace {

Nanos seconds(double s) { return std::chrono::round<Nanos>(std::chrono::duration<double>(s)); }

// Moves the monitor's offset to `offset` with a local step, which shifts
// every sample alike and reports nothing.
void setOffset(ClockSkewMonitor& monitor, double offset) { monitor.applyLocalStep(offset - monitor.offsetSeconds()); }

TEST(ServerClockTest, CorrectionByOffset) {
  struct Case {
    double offset;
    std::optional<double> shift;  // seconds added to local time; nothing: saturated
    WallTime saturated{};
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, 0},
      {30, 0},
      {-30, 0},
      {30.5, -30.5},
      {-30.5, 30.5},
      {-45, 45},
      {200, -200},
      {std::nan(""), 0},
      // Beyond what a WallTime spans: the ends of the range, not an overflow.
      {1e12, std::nullopt, WallTime::min()},
      {-1e12, std::nullopt, WallTime::max()},
      {inf, std::nullopt, WallTime::min()},
      {-inf, std::nullopt, WallTime::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    test::FakeClock clock;
    ClockSkewMonitor monitor(clock);
    monitor.applyLocalStep(c.offset);  // seeds the empty monitor: the offset is exactly the step
    ServerClock serverClock(clock, monitor);

    const WallTime expected = c.shift ? clock.now() + seconds(*c.shift) : c.saturated;
    EXPECT_EQ(serverClock.correctedDate(), expected);
    // The first value handed out is the corrected time itself.
    EXPECT_EQ(serverClock.currentDate(), expected);
  }
}

TEST(ServerClockTest, NowNeverRunsBackwards) {
  struct Step {
    enum class Kind { offset, advance, stepWall } kind;
    double seconds;
    // Expected values, in seconds after the local time at the start.
    std::optional<double> now;  // nothing: now() is not called at this point
    double comparisonNow;
  };
  using K = Step::Kind;
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"offset rises from 0 to 200: stands still, then advances",
       {{K::offset, 0, 0, 0}, {K::offset, 200, 0, -200}, {K::advance, 199, 0, -1}, {K::advance, 2, 1, 1}}},
      {"offset drops from 200 to 0: jumps forward at once", {{K::offset, 200, -200, -200}, {K::offset, 0, 0, 0}}},
      {"a negative correction falls back inside the band",
       {{K::offset, -45, 45, 45}, {K::offset, 0, 45, 0}, {K::advance, 44, 45, 44}, {K::advance, 2, 46, 46}}},
      {"wall clock set back inside the band",
       {{K::offset, 10, 0, 0}, {K::stepWall, -10, 0, -10}, {K::advance, 9, 0, -1}, {K::advance, 2, 1, 1}}},
      {"comparisonNow does not move the guard", {{K::offset, -100, std::nullopt, 100}, {K::offset, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;
    ClockSkewMonitor monitor(clock);
    ServerClock serverClock(clock, monitor);
    const WallTime start = clock.now();
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case K::offset: setOffset(monitor, s.seconds); break;
        case K::advance: clock.advance(seconds(s.seconds)); break;
        case K::stepWall: clock.stepWall(seconds(s.seconds)); break;
      }
      SCOPED_TRACE(s.seconds);
      EXPECT_EQ(serverClock.correctedDate(), start + seconds(s.comparisonNow));
      if (s.now) {
        EXPECT_EQ(serverClock.currentDate(), start + seconds(*s.now));
      }
    }
  }
}

TEST(ServerClockTest, SharedClockServesTheStaticGetters) {
  EXPECT_EQ(&ServerClock::shared(), &ServerClock::shared());
  const WallTime first = ServerClock::now();
  EXPECT_LE(first, ServerClock::now());
  EXPECT_GT(ServerClock::comparisonNow(), WallTime());
}

}  // namespace
}  // namespace halvora
