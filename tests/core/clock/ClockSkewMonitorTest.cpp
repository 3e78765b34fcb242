#include "core/clock/ClockSkewMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

Nanos seconds(double s) { return std::chrono::round<Nanos>(std::chrono::duration<double>(s)); }

// The reporter keeps pointers to its fakes beyond one test, so they live as
// long as the process.
struct ReporterFakes {
  test::FakeClock clock;
  test::RecordingErrorTrackingClient tracker;
};

ReporterFakes& fakes() {
  static ReporterFakes* instance = new ReporterFakes();
  return *instance;
}

std::string aheadLine(const std::string& n) {
  return "WARN ClockSkew: local clock ~" + n + "s AHEAD of server — holding track sync";
}
const std::string backLine = "INFO ClockSkew: clock back in agreement with server — sync resumes";
std::string stepLine(const std::string& step, bool ahead) {
  return "WARN ClockSkew: LOCAL clock step " + step + "s detected — offset adjusted immediately (ahead=" +
         (ahead ? "true" : "false") + ")";
}

// One thing happening to the monitor.
struct Op {
  enum class Kind { answer, header, step, advance } kind;
  double seconds = 0;
  std::string text{};
};
// A server answer whose date lies `ahead` seconds behind the local clock.
Op answer(double ahead) { return {Op::Kind::answer, ahead}; }
Op header(std::string text) { return {Op::Kind::header, 0, std::move(text)}; }
Op step(double by) { return {Op::Kind::step, by}; }
Op advance(double by) { return {Op::Kind::advance, by}; }

struct Change {
  bool ahead;
  double seconds;
  bool operator==(const Change&) const = default;
};

class ClockSkewMonitorTest : public testing::Test {
 protected:
  void SetUp() override { resetReporter(); }

  // A fresh throttle, and only reports from here on count.
  void resetReporter() {
    ErrorReporter::configure({.clock = &fakes().clock, .tracker = &fakes().tracker, .loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
    reportsBefore_ = fakes().tracker.events().size();
  }

  // The "clock_skew" events since the last reset.
  std::vector<ErrorTrackingEvent> skewReports() const {
    std::vector<ErrorTrackingEvent> found;
    auto all = fakes().tracker.events();
    for (std::size_t i = reportsBefore_; i < all.size(); ++i)
      if (all[i].tag("kind") == "clock_skew") found.push_back(all[i]);
    return found;
  }

  test::FakeClock& clock = fakes().clock;

 private:
  std::size_t reportsBefore_ = 0;
};

TEST_F(ClockSkewMonitorTest, SampleSequences) {
  struct Case {
    std::string name;
    std::vector<Op> ops;
    double offset;
    bool ahead;
    double aheadSeconds;
    std::vector<Change> changes;
    std::vector<std::string> log;
    std::vector<std::int64_t> reports;  // ahead_seconds of each "clock_skew" report
  };
  // 2026-01-15 is the fake clock's start day; 09:53:20 is 400 s before it.
  const std::string date400 = "Thu, 15 Jan 2026 09:53:20 GMT";
  // 1680 to 2026 is further than 64 bits of nanoseconds reach.
  using namespace std::chrono;
  const std::int64_t since1680 =
      (sys_days(year(2026) / 1 / 15) - sys_days(year(1680) / 1 / 1)).count() * std::int64_t{86400} + 10 * 3600;

  const Case cases[] = {
      {"a single answer moves nothing", {answer(400)}, 0, false, 0, {}, {}, {}},
      {"10 and 400: the upper middle counts", {answer(10), answer(400)}, 400, true, 400,
       {{true, 400}}, {aheadLine("400")}, {400}},
      {"exactly 180 is not ahead", {answer(180), answer(180), answer(180)}, 180, false, 0, {}, {}, {}},
      {"just above 180, truncated in texts", {answer(100), answer(250.75)}, 250.75, true, 250.75,
       {{true, 250.75}}, {aheadLine("250")}, {250}},
      {"a sixth answer replaces the oldest", {answer(200), answer(200), answer(200), answer(0), answer(0), answer(0)},
       0, false, 0, {{true, 200}, {false, 0}}, {aheadLine("200"), backLine}, {200}},
      {"staying ahead is quiet, the seconds follow", {answer(400), answer(500), answer(300)}, 400, true, 400,
       {{true, 500}}, {aheadLine("500")}, {500}},
      {"Date headers are parsed, nonsense ignored", {header(date400), header("yesterday"), header(""), header(date400)},
       400, true, 400, {{true, 400}}, {aheadLine("400")}, {400}},
      {"a far-past server date is outvoted later",
       {header("Mon, 01 Jan 1680 00:00:00 GMT"), answer(0), answer(0)}, 0, false, 0,
       {{true, static_cast<double>(since1680)}, {false, 0}}, {aheadLine(std::to_string(since1680)), backLine},
       {since1680}},
      {"a step before any answer seeds the ring", {step(3600)}, 3600, true, 3600, {{true, 3600}},
       {stepLine("+3600", true)}, {}},
      {"a step back shifts every sample", {answer(1), answer(-2), answer(0), step(-600)}, -600, false, 0, {},
       {stepLine("-600", false)}, {}},
      {"a step with a single sample sets the offset", {answer(10), step(300)}, 310, true, 310, {{true, 310}},
       {stepLine("+300", true)}, {}},
      {"a step back out of ahead logs only the step", {answer(400), answer(400), step(-390.25)}, 9.75, false, 0,
       {{true, 400}, {false, 0}}, {aheadLine("400"), stepLine("-390", false)}, {400}},
      // The seed does not advance the ring, so the first overwrite takes the
      // newest answer (a 0) and the three 1000s keep the median.
      {"after a seed the first overwrite replaces the newest",
       {step(1000), answer(1000), answer(1000), answer(0), answer(0), answer(0)}, 1000, true, 1000,
       {{true, 1000}}, {stepLine("+1000", true)}, {}},
      {"a second flip within 600 s is not reported again",
       {answer(400), answer(400), answer(0), answer(0), answer(0), advance(599), answer(400), answer(400),
        answer(400)},
       400, true, 400, {{true, 400}, {false, 0}, {true, 400}}, {aheadLine("400"), backLine, aheadLine("400")},
       {400}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetReporter();
    test::LogWatch log{"ClockSkew:"};
    ClockSkewMonitor monitor(clock);
    std::vector<Change> changes;
    monitor.onChange = [&](bool ahead, double seconds) {
      changes.push_back({ahead, seconds});
      // Called outside the lock: reading the monitor again must not block.
      EXPECT_EQ(monitor.isAhead(), ahead);
      EXPECT_EQ(monitor.aheadSeconds(), seconds);
    };

    for (const Op& op : c.ops) {
      switch (op.kind) {
        case Op::Kind::answer: monitor.report(clock.now() - seconds(op.seconds)); break;
        case Op::Kind::header: monitor.report(op.text); break;
        case Op::Kind::step: monitor.applyLocalStep(op.seconds); break;
        case Op::Kind::advance: clock.advance(seconds(op.seconds)); break;
      }
    }

    EXPECT_DOUBLE_EQ(monitor.offsetSeconds(), c.offset);
    EXPECT_EQ(monitor.isAhead(), c.ahead);
    EXPECT_DOUBLE_EQ(monitor.aheadSeconds(), c.aheadSeconds);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(log.entries(), c.log);
    EXPECT_FALSE(monitor.isHolding());

    const auto reports = skewReports();
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const std::string n = std::to_string(c.reports[i]);
      EXPECT_EQ(reports[i].message, "Machine clock ahead of server by ~" + n + "s — sync held, user warned");
      const std::vector<std::pair<std::string, ReportValue>> context{{"ahead_seconds", c.reports[i]}};
      EXPECT_EQ(reports[i].extras, context);
    }
  }
}

TEST_F(ClockSkewMonitorTest, HoldFlagLogsOnlyWhenSetAndCallsBackOnEveryChange) {
  test::LogWatch log{"ClockSkew:"};
  ClockSkewMonitor monitor(clock);
  std::vector<bool> calls;
  monitor.onHoldChange = [&](bool holding) {
    calls.push_back(holding);
    EXPECT_EQ(monitor.isHolding(), holding);
  };

  monitor.setHolding(false);  // no change
  monitor.setHolding(true);
  monitor.setHolding(true);
  EXPECT_TRUE(monitor.isHolding());
  EXPECT_EQ(calls, std::vector<bool>{true});
  EXPECT_EQ(log.entries(), std::vector<std::string>{
                               "INFO ClockSkew: queue head future-stamped after a clock step-back — holding, user "
                               "reassured"});

  monitor.setHolding(false);
  EXPECT_FALSE(monitor.isHolding());
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(ClockSkewMonitorTest, HoldAndAheadAreIndependent) {
  ClockSkewMonitor monitor(clock);
  int holdCalls = 0;
  monitor.onHoldChange = [&](bool) { ++holdCalls; };
  monitor.setHolding(true);
  monitor.report(clock.now() - 400s);
  monitor.report(clock.now() - 400s);
  monitor.applyLocalStep(-1000);
  EXPECT_TRUE(monitor.isHolding());
  EXPECT_EQ(holdCalls, 1);
  monitor.setHolding(false);
  EXPECT_FALSE(monitor.isAhead());
  EXPECT_DOUBLE_EQ(monitor.offsetSeconds(), -600);
}

}  // namespace
}  // namespace halvora
