#include "tracker/input/InputMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/report/ErrorReporter.h"
#include "support/FakeClock.h"
#include "support/FakeIdleCounter.h"
#include "support/FakeInputTapFactory.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

Nanos seconds(double s) { return std::chrono::round<Nanos>(std::chrono::duration<double>(s)); }

// The reporter keeps pointers to its fakes beyond one test.
struct ReporterFakes {
  test::FakeClock clock;
  test::RecordingErrorTrackingClient tracker;
};
ReporterFakes& reporterFakes() {
  static ReporterFakes* instance = new ReporterFakes();
  return *instance;
}

class InputMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(&executor);
    ErrorReporter::configure({.clock = &reporterFakes().clock, .tracker = &reporterFakes().tracker, .loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
    reportsBefore_ = reporterFakes().tracker.events().size();
    monitor.onPermissionProblem = [this] { ++permissionProblems; };
  }
  void TearDown() override {
    monitor.stop();
    executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  std::vector<ErrorTrackingEvent> reports(const std::string& kind) const {
    std::vector<ErrorTrackingEvent> found;
    auto all = reporterFakes().tracker.events();
    for (std::size_t i = reportsBefore_; i < all.size(); ++i)
      if (all[i].tag("kind") == kind) found.push_back(all[i]);
    return found;
  }

  // Starts the monitor and lets its first tap be made.
  void startWithTap() {
    monitor.start();
    executor.runUntilIdle();
    ASSERT_TRUE(monitor.isTapAlive());
  }

  // Moves time to `at` seconds after the test's start, then delivers.
  void at(double t, InputEvent event) {
    executor.advance(start_ + seconds(t) - clock.uptime());
    taps.deliver(event);
  }
  static InputEvent move(double x, double y) { return {InputEventKind::pointerMove, x, y}; }
  static InputEvent key() { return {InputEventKind::keyPress}; }
  static InputEvent click() { return {InputEventKind::deliberate}; }
  static InputEvent alive() { return {InputEventKind::deliveryOnly}; }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  test::FakeInputTapFactory taps{clock};
  test::FakeIdleCounter idle;
  InputMonitor monitor{{.clock = clock, .createQueue = executor, .taps = taps, .idleCounter = idle}};
  int permissionProblems = 0;

 private:
  Nanos start_ = clock.uptime();
  std::size_t reportsBefore_ = 0;
};

// --- the handler -----------------------------------------------------------

TEST_F(InputMonitorTest, CountsKeysClicksAndCrediblePointerSamples) {
  struct Step {
    double at;
    InputEvent event;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    InputCounts expected;
  };
  const std::vector<Case> cases = {
      {"key press", {{0, key()}}, {1, 0}},
      {"click and scroll step", {{0, click()}, {0.5, click()}}, {0, 2}},
      {"releases and the like prove delivery only", {{0, alive()}, {0.1, alive()}}, {0, 0}},
      {"a lone 10-point nudge", {{0, move(0, 0)}, {0.05, move(10, 0)}}, {0, 0}},
      {"a flick within 0.2 s", {{0, move(0, 0)}, {0.05, move(30, 0)}, {0.10, move(60, 0)}, {0.15, move(100, 0)}},
       {0, 0}},
      {"two samples 0.3 s apart, a few points", {{0, move(0, 0)}, {0.3, move(3, 0)}}, {0, 1}},
      {"moves 0.1 s apart: every other one is a sample, 0.2 s passes",
       {{0, move(0, 0)}, {0.1, move(1, 0)}, {0.2, move(2, 0)}, {0.3, move(3, 0)}, {0.4, move(4, 0)}},
       {0, 2}},
      {"predecessor sample aged out, 35-point path still in the window",
       {{0, move(0, 0)}, {0.15, move(0, 0)}, {1.6, move(35, 0)}},
       {0, 1}},
      {"the same path but the unsampled position aged out too",
       {{0, move(0, 0)}, {0.15, move(0, 0)}, {1.7, move(35, 0)}},
       {0, 0}},
      {"a click, then a small move", {{0, click()}, {1.0, move(1, 1)}}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startWithTap();
    // Far from any earlier case's history.
    executor.advance(10s);
    const double base = std::chrono::duration<double>(clock.uptime()).count();
    for (const Step& step : c.steps) {
      executor.advance(seconds(base + step.at) - clock.uptime());
      taps.deliver(step.event);
    }
    const InputCounts counts = monitor.drainCounts();
    EXPECT_EQ(counts.keyboard, c.expected.keyboard);
    EXPECT_EQ(counts.mouse, c.expected.mouse);
    const InputCounts again = monitor.drainCounts();
    EXPECT_EQ(again.keyboard + again.mouse, 0);
    monitor.stop();
    executor.runUntilIdle();
  }
}

TEST_F(InputMonitorTest, DeliveryKeepsTheTapDeliveringWithoutCountingAsInput) {
  startWithTap();
  executor.advance(59s);
  EXPECT_TRUE(monitor.isTapDelivering());
  executor.advance(2s);
  EXPECT_FALSE(monitor.isTapDelivering());
  taps.deliver(alive());
  EXPECT_TRUE(monitor.isTapDelivering());
  EXPECT_EQ(monitor.idleDiagnostics(), "tap=alive lastTapEvent=0s lastRealInput=-1s credible=false secureInput=false "
                                       "recreates=0 os_idle=0s anchor=0s");
}

// --- creation, back-off, teardown ------------------------------------------

TEST_F(InputMonitorTest, FailedCreationBacksOffDoublingTo300AndReportsThePermissionProblemOnce) {
  test::LogWatch log({"InputMonitor:"});
  taps.failing = true;
  const Nanos started = clock.uptime();
  monitor.start();
  executor.advance(1211s);
  std::vector<double> offsets;
  for (Nanos attempt : taps.attempts()) offsets.push_back(std::chrono::duration<double>(attempt - started).count());
  EXPECT_EQ(offsets, (std::vector<double>{0, 10, 30, 70, 150, 310, 610, 910, 1210}));
  EXPECT_EQ(permissionProblems, 1);
  auto lines = log.entries();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0],
            "ERROR InputMonitor: XInput2 tap creation failed — no X11 display with XInput 2.1? Retrying in 10s");
  EXPECT_EQ(lines[5].substr(lines[5].size() - 16), "Retrying in 300s");

  // A success resets the delay: the next failure waits 10 s again.
  taps.failing = false;
  executor.advance(300s);
  EXPECT_TRUE(monitor.isTapAlive());
  taps.failing = true;
  const std::size_t before = taps.attempts().size();
  monitor.restart();
  executor.advance(10s);
  auto attempts = taps.attempts();
  ASSERT_EQ(attempts.size(), before + 2);
  EXPECT_EQ(attempts.back() - attempts[before], 10s);
  EXPECT_EQ(permissionProblems, 1);
}

TEST_F(InputMonitorTest, StopDuringAnAttemptDiscardsItsTapAndRestartRebuilds) {
  monitor.start();
  monitor.stop();
  executor.runUntilIdle();
  EXPECT_EQ(taps.attempts().size(), 1u);
  EXPECT_FALSE(monitor.isTapAlive());
  EXPECT_EQ(taps.liveTaps(), 0);

  startWithTap();
  monitor.start();  // running: no second tap
  executor.runUntilIdle();
  EXPECT_EQ(taps.liveTaps(), 1);
  monitor.restart();
  executor.runUntilIdle();
  EXPECT_EQ(taps.attempts().size(), 3u);
  EXPECT_EQ(taps.liveTaps(), 1);
  EXPECT_TRUE(monitor.isTapAlive());
}

TEST_F(InputMonitorTest, ALostDisplayEndsTheTapAndANewOneIsMade) {
  test::LogWatch log({"InputMonitor:"});
  startWithTap();
  taps.failing = true;
  taps.loseDisplay();
  EXPECT_FALSE(monitor.isTapAlive());
  executor.runUntilIdle();
  EXPECT_EQ(taps.liveTaps(), 0);
  taps.failing = false;
  executor.advance(10s);
  EXPECT_TRUE(monitor.isTapAlive());
  auto lines = log.entries();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "WARN InputMonitor: the display of the event tap went away — creating a new tap");
  EXPECT_EQ(lines[2],
            "ERROR InputMonitor: XInput2 tap creation failed — no X11 display with XInput 2.1? Retrying in 10s");
  EXPECT_EQ(lines[3], "INFO InputMonitor: event tap installed");
}

// --- the phantom filter ----------------------------------------------------

// One call of filteredIdleSeconds(): the time since the anchor key press, the
// OS counter, and the answer expected.
struct FilterCall {
  double at;
  double os;
  int64_t expected;
};

TEST_F(InputMonitorTest, PhantomFilterHoldsUnconfirmedResetsForFiveSeconds) {
  struct Case {
    std::string name;
    std::vector<FilterCall> calls;
    int phantomLines;
  };
  const std::vector<Case> cases = {
      {"a reset held, then accepted after 5 s at the counter",
       {{200, 0, 200}, {201, 0, 201}, {202, 1, 202}, {204, 0, 204}, {205, 0, 0}, {206, 2, 2}},
       1},
      {"the hold ends when the counter rises", {{200, 0, 200}, {203, 3, 203}, {204, 0, 204}}, 1},
      {"no reset: the larger of counter and projection", {{100, 100, 100}, {150, 120, 150}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogWatch log({"[idle-phantom]"});
    startWithTap();
    executor.advance(10s);
    const double base = std::chrono::duration<double>(clock.uptime()).count();
    taps.deliver(key());
    idle.setSeconds(0);
    EXPECT_EQ(monitor.filteredIdleSeconds(), 0);  // credible: the anchor is (0, now)
    for (const FilterCall& call : c.calls) {
      executor.advance(seconds(base + call.at) - clock.uptime());
      taps.deliver(alive());  // the tap stays delivering
      idle.setSeconds(call.os);
      EXPECT_EQ(monitor.filteredIdleSeconds(), call.expected) << "at " << call.at;
      EXPECT_EQ(monitor.lastRawOsIdle(), static_cast<int64_t>(call.os));
    }
    EXPECT_EQ(log.entries().size(), static_cast<std::size_t>(c.phantomLines));
    monitor.stop();
    executor.runUntilIdle();
  }
}

TEST_F(InputMonitorTest, PhantomLineNamesTheCounterAndTheHeldValue) {
  test::LogWatch log({"[idle-phantom]"});
  startWithTap();
  taps.deliver(key());
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);
  executor.advance(200s);
  taps.deliver(alive());
  EXPECT_EQ(monitor.filteredIdleSeconds(), 200);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"WARN [idle-phantom] OS=0s, holding trusted idle at 200s"}));
}

TEST_F(InputMonitorTest, FilterDefersToTheCounterWhenTheTapIsDownOrNotCredible) {
  test::LogWatch log({"[idle-filter]"});
  // No tap at all.
  idle.setSeconds(7);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 7);

  // Key press 0.5 s before a call with the counter at 0: accepted, anchor now.
  startWithTap();
  taps.deliver(key());
  executor.advance(500ms);
  idle.setSeconds(1);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 1);
  EXPECT_NE(monitor.idleDiagnostics().find("anchor=1s"), std::string::npos);

  // Tap silent for 61 s: the counter, and the anchor is cleared.
  executor.advance(61s);
  idle.setSeconds(0);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);
  EXPECT_EQ(monitor.idleDiagnostics().substr(monitor.idleDiagnostics().find("anchor=")), "anchor=0s");

  // Real input older than the trust window: the counter, and one warning
  // while the dropped anchor projected more.
  taps.deliver(key());
  idle.setSeconds(0);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);  // anchor (0, now)
  for (int i = 0; i < 20; ++i) {
    executor.advance(30s);
    taps.deliver(alive());
  }
  executor.advance(1s);
  taps.deliver(alive());
  idle.setSeconds(0);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);
  auto lines = log.entries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN [idle-filter] tap not credible (no real input for 601s, secureInput=false) — using the OS "
                      "counter (0s)");
  EXPECT_EQ(reports("phantom_projection").size(), 0u);
}

TEST_F(InputMonitorTest, ProjectionFarAboveTheCounterIsReported) {
  monitor.setPhantomTrustWindow(1000);
  startWithTap();
  taps.deliver(key());
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);
  executor.advance(400s);
  taps.deliver(alive());
  idle.setSeconds(50);
  EXPECT_EQ(monitor.filteredIdleSeconds(), 400);
  auto found = reports("phantom_projection");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "Phantom-idle projection 350s above the OS counter (raw 50s)");
  const std::vector<std::pair<std::string, ReportValue>> context{{"raw", int64_t{50}}, {"projected", int64_t{400}}};
  EXPECT_EQ(found[0].extras, context);
}

// --- the watchdog ----------------------------------------------------------

class InputMonitorWatchdogTest : public InputMonitorTest {
 protected:
  // One 10-s window with `events` tap events and the counter at `os`, then
  // the check at its end.
  void window(int events, double os = 3) {
    for (int i = 0; i < events; ++i) taps.deliver(alive());
    executor.advance(10s);
    idle.setSeconds(os);
    monitor.checkHealth();
    executor.runUntilIdle();
  }
  int64_t recreates() {
    const std::string line = monitor.idleDiagnostics();
    const auto from = line.find("recreates=") + 10;
    return std::stoll(line.substr(from, line.find(' ', from) - from));
  }
};

TEST_F(InputMonitorWatchdogTest, TwoDeadWindowsRecreateTheTapAtMostOncePerMinute) {
  test::LogWatch log({"InputMonitor watchdog:"});
  startWithTap();
  executor.advance(5s);
  monitor.checkHealth();  // 5 s after the tap's creation: nothing
  window(0, 3);  // 5 s later still: the check is due at 10 s
  EXPECT_EQ(taps.attempts().size(), 1u);
  window(0, 3);
  EXPECT_EQ(taps.attempts().size(), 2u);
  EXPECT_EQ(taps.preflights.load(), 1);
  auto found = reports("tap_recreated");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "Input tap recreated (1/5 this session)");
  const std::vector<std::pair<std::string, ReportValue>> context{
      {"os_idle", int64_t{3}},      {"count", int64_t{1}},          {"was_enabled", true},
      {"secure_input", false},      {"events_seen", int64_t{0}},    {"window_seconds", int64_t{10}},
      {"tcc_listen_event_access", true}};
  EXPECT_EQ(found[0].extras, context);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"ERROR InputMonitor watchdog: tap saw 0 events across 2 "
                                                     "windows with live input (idle=3s) — recreating tap (1/5 this "
                                                     "session)"}));

  // A new trigger 20 s later: too soon after the recreation.
  window(0, 3);
  window(0, 3);
  EXPECT_EQ(taps.attempts().size(), 2u);
  // Windows with events, or with an idle counter of 10 s, are not dead.
  window(1, 3);
  window(0, 10);
  window(0, 3);
  EXPECT_EQ(taps.attempts().size(), 2u);
}

TEST_F(InputMonitorWatchdogTest, BudgetOfFiveRecreationsThenOneCapReport) {
  startWithTap();
  for (int i = 0; i < 40; ++i) window(0, 3);
  EXPECT_EQ(recreates(), 5);
  EXPECT_EQ(taps.attempts().size(), 6u);
  EXPECT_EQ(reports("tap_recreated").size(), 1u);  // throttled per key
  auto caps = reports("tap_recreate_cap");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].message, "Input tap recreate budget exhausted for this session");
  EXPECT_EQ(permissionProblems, 1);

  // A new session gets a new budget.
  monitor.start();
  executor.runUntilIdle();
  EXPECT_EQ(recreates(), 0);
}

TEST_F(InputMonitorWatchdogTest, LostGrantIsReportedOnceUntilItReturns) {
  test::LogWatch log({"InputMonitor watchdog:"});
  startWithTap();
  taps.permission = false;
  window(0, 3);
  window(0, 3);
  EXPECT_EQ(reports("tap_permission_revoked").size(), 1u);
  EXPECT_EQ(permissionProblems, 1);
  EXPECT_EQ(taps.attempts().size(), 1u);  // recreating cannot fix it

  // While it stays missing: a preflight every 60 s and nothing more.
  for (int i = 0; i < 12; ++i) window(0, 3);
  EXPECT_EQ(taps.preflights.load(), 3);
  EXPECT_EQ(permissionProblems, 1);

  // A new session with the grant still missing: line and callback again,
  // no second report.
  monitor.start();
  window(0, 3);
  window(0, 3);
  EXPECT_EQ(permissionProblems, 2);
  EXPECT_EQ(reports("tap_permission_revoked").size(), 1u);

  // Granted again: restored, budget reset, tap rebuilt.
  taps.permission = true;
  for (int i = 0; i < 6; ++i) window(0, 3);
  auto restored = reports("tap_permission_restored");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].message, "Input Monitoring granted again — input tap rebuilt");
  EXPECT_EQ(taps.attempts().size(), 2u);
  EXPECT_EQ(recreates(), 0);

  // Lost after that: reported again (once the throttle allows).
  ErrorReporter::resetThrottleForTesting();
  taps.permission = false;
  for (int i = 0; i < 6; ++i) window(0, 3);
  EXPECT_EQ(reports("tap_permission_revoked").size(), 2u);
  EXPECT_EQ(permissionProblems, 3);

  const std::string revokedLine = "ERROR InputMonitor watchdog: Input Monitoring is NOT granted "
                                  "(no X11 display with XInput 2.1) — no recreate can fix this";
  const std::string restoredLine = "INFO InputMonitor watchdog: Input Monitoring granted again — resetting the "
                                   "recreate budget and rebuilding the tap";
  EXPECT_EQ(log.entries(), (std::vector<std::string>{revokedLine, revokedLine, restoredLine, revokedLine}));
}

}  // namespace
}  // namespace halvora
