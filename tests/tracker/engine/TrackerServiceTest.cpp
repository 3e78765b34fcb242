#include "tracker/engine/TrackerService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/report/ErrorReporter.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"
#include "tracker/engine/TrackerHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::wire;
using Lines = std::vector<std::string>;

// The reporter keeps pointers to its fakes, so they live as long as the
// process.
test::RecordingErrorTrackingClient& reports() {
  static auto* clock = new test::FakeClock();
  static auto* user = new CurrentUserContext(*clock);
  static auto* client = [] {
    auto* c = new test::RecordingErrorTrackingClient();
    return c;
  }();
  static bool configured = [] {
    ErrorReporter::configure({.clock = clock, .tracker = client, .user = user, .loggerUrl = ""});
    return true;
  }();
  (void)configured;
  return *client;
}

class TrackerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports();
    ErrorReporter::resetThrottleForTesting();
    reportsBefore = reports().events().size();
    h.window.show({.appName = "Code", .title = "main.cpp", .url = {}, .website = {}});
  }
  std::vector<std::string> reportKinds() const {
    std::vector<std::string> kinds;
    auto events = reports().events();
    for (std::size_t i = reportsBefore; i < events.size(); ++i) kinds.push_back(events[i].tag("kind").value_or("?"));
    return kinds;
  }
  // The credited total of the latest tick callback.
  std::int64_t lastCredited() {
    std::int64_t credited = -1;
    for (const auto& line : h.takeCallbacks())
      if (line.starts_with("tick ")) credited = std::stoll(line.substr(line.rfind(' ') + 1));
    return credited;
  }

  test::TrackerHarness h{at("10:00:00")};
  std::size_t reportsBefore = 0;
};

TEST_F(TrackerServiceTest, StartTwiceChangesNothingAndAnImmediateStopQueuesNothing) {
  h.tracker->start(12, 345, 100);
  h.tracker->start(99, 1, 5000);
  EXPECT_EQ(h.tracker->trackingProjectId(), 12);
  EXPECT_EQ(h.input.trustWindow.load(), 600.0);
  EXPECT_EQ(h.shots.takeCalls(), (Lines{"start 12 345 300 180"}));
  EXPECT_TRUE(h.power.started);
  EXPECT_TRUE(h.tracker->napGuardHeld());
  h.pump();
  TrackingCheckpoint::write(TrackPayload{}, h.user, h.support.path(), h.clock);  // a stale one

  EXPECT_EQ(h.tracker->stop(), 100);
  EXPECT_EQ(h.tracker->stop(), std::nullopt);
  h.pump();
  EXPECT_TRUE(h.queued().empty());
  EXPECT_FALSE(h.hasCheckpoint());
  EXPECT_FALSE(h.tracker->trackingProjectId());
  EXPECT_FALSE(h.tracker->napGuardHeld());
  EXPECT_FALSE(h.input.running || h.window.running || h.power.started);
  EXPECT_EQ(h.shots.takeCalls(), (Lines{"stop"}));
}

TEST_F(TrackerServiceTest, ServerIdsBeyond32BitsReachTheScreenshotServiceUnchanged) {
  h.tracker->start(3000000000, 4000000001, 0);
  EXPECT_EQ(h.shots.takeCalls(), (Lines{"start 3000000000 4000000001 300 180"}));
  h.tracker->setScreenshotsEnabled(false);
  h.tracker->setScreenshotsEnabled(true);
  EXPECT_EQ(h.shots.takeCalls(), (Lines{"stop", "start 3000000000 4000000001 300 180"}));
}

TEST_F(TrackerServiceTest, StopClipsTheChunkAndDeletesTheCheckpointOnlyOnceItIsQueued) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(12);
  ASSERT_TRUE(h.hasCheckpoint());
  EXPECT_EQ(h.tracker->stop(), 12);
  h.executor.runUntilIdle();  // the flush is built, its file work still waits
  EXPECT_TRUE(h.hasCheckpoint());
  EXPECT_TRUE(h.queued().empty());
  h.io.runUntilIdle();
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].endedAt, wire("10:00:12"));
  EXPECT_EQ(chunks[0].taskId, 345);
  EXPECT_FALSE(h.hasCheckpoint());
  h.pump();
  EXPECT_EQ(h.syncPasses.load(), 1);
}

TEST_F(TrackerServiceTest, AFlushNeverDeletesACheckpointOfTheSpanAfterIt) {
  h.tracker->start(12, 345, 0);
  h.pump();
  // Hold the file work back across the cadence flush and the next checkpoint.
  for (int i = 0; i < 725; ++i) {
    h.input.addInput(1, 0);
    h.executor.advance(1s);
  }
  h.io.runUntilIdle();
  ASSERT_FALSE(h.queued().empty());
  const auto saved = h.checkpoint();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->payload.startedAt, h.queued().back().endedAt);
}

TEST_F(TrackerServiceTest, StopWhileIdleEndsAtTheIdleStartAndReportsNothing) {
  h.tracker->start(12, 345, 1000);
  h.pump();
  h.activeSeconds(90);
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  EXPECT_EQ(h.tracker->stop(), 1090);
  h.pump();
  const auto chunks = h.queued();
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().endedAt, wire("10:01:30"));
  EXPECT_TRUE(h.postedIdle.empty());
  EXPECT_EQ(h.shots.calls().back(), "stop");
}

TEST_F(TrackerServiceTest, StopThenStartKeepsEachSessionsTask) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(30);
  h.tracker->stop();
  h.tracker->start(12, 678, 30);  // before the stop's flush has run
  h.pump();
  h.activeSeconds(10);
  EXPECT_EQ(h.tracker->trackingTaskId(), 678);
  h.tracker->stop();
  h.pump();
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].taskId, 345);
  EXPECT_EQ(chunks[1].taskId, 678);
  EXPECT_NE(chunks[0].trackingSessionId, chunks[1].trackingSessionId);
}

TEST_F(TrackerServiceTest, TodaysTotalFollowsTheServerAndTheDayRollover) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(115);
  h.clock.advance(10s);  // a stalled tick credits 5 of the 10 s
  h.pump();
  EXPECT_EQ(lastCredited(), 120);
  EXPECT_EQ(h.offThread([&] { return h.tracker->adoptAuthoritativeToday(3600); }), 3605);
  h.activeSecond();
  EXPECT_EQ(h.takeCallbacks(), (Lines{"tick 3606 3601"}));  // the base is 3480

  // A day that began just now.
  EXPECT_EQ(h.offThread([&] { return h.tracker->rebaseTodayFrom(h.clock.uptime()); }), 0);
  h.activeSecond();
  EXPECT_EQ(h.takeCallbacks(), (Lines{"tick 1 0"}));  // the credited total would be -4

  h.tracker->retargetTask(999, 1);
  h.tracker->retargetTask(345, 346);
  h.pump();
  EXPECT_EQ(h.tracker->trackingTaskId(), 346);
  h.tracker->stop();
  h.pump();
  EXPECT_EQ(h.offThread([&] { return h.tracker->adoptAuthoritativeToday(3600); }), 3600);
}

// The rollover may come up to a minute after the day began, and the wall
// clock may have been set or the machine suspended earlier in the session.
// Today then restarts at what the session counted since the day began,
// measured on the clock it counts on: never less than 0, never more than the
// session counted nor than the time since the day began; idle time left out
// as the live total leaves it out. It goes on from there (after a resume when
// idle).
TEST_F(TrackerServiceTest, AtTheRolloverTodayIsWhatTheSessionCountedSinceTheDayBegan) {
  const WallTime midnight = TimeFormat::parseWireText("2026-01-16 00:00:00").value();
  struct Case {
    const char* name;
    // Seconds from the day's start: the session's start, the last input,
    // the rebase (how late the rollover came).
    int start;
    int activeUntil;
    int rebaseAt;
    // Done 30 s before the day began.
    std::function<void(test::FakeClock&)> beforeDay;
    std::int64_t today;
  };
  const auto none = [](test::FakeClock&) {};
  const Case cases[] = {
      {"on time", -60, 0, 0, none, 0},
      {"42 s late", -60, 42, 42, none, 42},
      {"59 s late", -60, 59, 59, none, 59},
      {"started 10 s after the day began", 10, 42, 42, none, 32},
      // Under the step the engine hands to the skew monitor: the
      // server-aligned clock follows it.
      {"wall clock set 20 s ahead", -60, 42, 42, [](test::FakeClock& c) { c.stepWall(20s); }, 42},
      {"wall clock set 20 s back", -60, 42, 42, [](test::FakeClock& c) { c.stepWall(-20s); }, 42},
      {"suspended for 10 min", -60, 42, 42, [](test::FakeClock& c) { c.sleep(10min); }, 42},
      {"idle since 20 s before the day began", -60, -20, 42, none, 0},
      {"idle from 20 s after the day began", -60, 20, 60, none, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TrackerHarness run(midnight + std::chrono::seconds(c.start));
    run.tracker->idleThreshold = 30;
    run.window.show({.appName = "Code", .title = {}, .url = {}, .website = {}});
    run.tracker->start(12, 345, 5000);  // yesterday's total
    run.pump();
    for (int second = c.start; second < c.rebaseAt; ++second) {
      if (second == -30) c.beforeDay(run.clock);
      if (second < c.activeUntil) {
        run.activeSecond();
      } else {
        run.quietSeconds(1);
      }
    }
    // Where the day began on the uptime clock, as the rollover works it out.
    const Nanos dayStart = run.clock.uptime() - std::chrono::seconds(c.rebaseAt);
    EXPECT_EQ(run.offThread([&] { return run.tracker->rebaseTodayFrom(dayStart); }), c.today);
    if (run.tracker->isIdle()) {
      run.tracker->resumeFromIdle();
      run.pump();
    }
    run.takeCallbacks();
    run.activeSecond();
    const Lines ticks = run.takeCallbacks();
    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(ticks.back().starts_with("tick " + std::to_string(c.today + 1) + " ")) << ticks.back();
  }
  test::TrackerHarness stopped(midnight);
  EXPECT_EQ(stopped.offThread([&] { return stopped.tracker->rebaseTodayFrom(stopped.clock.uptime()); }), 0)
      << "no session";
}

// The main thread may run behind the ticks: it still gets each tick's own
// totals, in order, for as many ticks as the hand-off keeps, and the newest
// beyond that. Work still queued for an engine that has gone does nothing,
// also once another engine has taken over its slot.
TEST(TrackerServiceHandOffTest, TodaysTotalsReachTheMainThreadInOrderAndOnlyFromTheirEngine) {
  constexpr int kKept = static_cast<int>(TodayTotalsHandOff::kKept);
  for (const int behind : {3, kKept, kKept + 5}) {
    SCOPED_TRACE(behind);
    test::FakeClock mainClock;
    test::TestExecutor main(mainClock);
    test::TrackerHarness h(at("10:00:00"));
    h.main = &main;
    h.build();
    h.window.show({.appName = "Code", .title = "main.cpp", .url = {}, .website = {}});
    h.tracker->start(12, 345, 100);
    h.pump();
    h.activeSeconds(behind);
    main.runUntilIdle();
    Lines expected;
    for (int s = std::max(1, behind - kKept + 1); s <= behind; ++s)
      expected.push_back("tick " + std::to_string(100 + s) + " " + std::to_string(100 + s));
    EXPECT_EQ(h.takeCallbacks(), expected);

    h.activeSeconds(2);  // queued for an engine about to go
    h.tracker->stop();
    h.pump();
    h.tracker.reset();
    h.build();
    h.tracker->start(12, 345, 7);
    h.pump();
    h.activeSecond();
    main.runUntilIdle();
    EXPECT_EQ(h.takeCallbacks(), (Lines{"tick 8 8"}));
    h.tracker->stop();
    h.pump();
    h.tracker.reset();
  }
}

TEST_F(TrackerServiceTest, CreditFollowsTheGapBetweenTicksWithinOneToFive) {
  struct Case {
    Nanos gap;
    std::int64_t credited;
    bool starved;
  };
  const std::vector<Case> cases = {{1000ms, 1, false}, {1490ms, 1, false}, {1500ms, 2, false},
                                   {2600ms, 3, false}, {3000ms, 3, false}, {9000ms, 5, true}};
  for (const Case& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    test::LogWatch log("Tick starved");
    ErrorReporter::resetThrottleForTesting();
    const std::size_t before = reports().ofKind("tick_starved").size();
    run.tracker->start(12, 345, 0);
    run.pump();
    run.activeSecond();  // the first tick credits one second
    run.clock.advance(c.gap);
    run.pump();
    std::int64_t credited = -1;
    for (const auto& line : run.takeCallbacks()) credited = std::stoll(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(credited, 1 + c.credited) << c.gap.count();
    EXPECT_EQ(reports().ofKind("tick_starved").size() - before, c.starved ? 1u : 0u) << c.gap.count();
    if (c.starved) {
      EXPECT_EQ(log.entries(), (Lines{"WARN Tick starved: 9.0s between ticks (credited 5s)"}));
      const auto event = reports().ofKind("tick_starved").back();
      for (const auto& [key, value] : event.extras)
        if (key == "elapsed_s") {
          EXPECT_EQ(std::get<std::int64_t>(value), 9);
        }
      // Another stall within 600 s of uptime is not reported again.
      run.clock.advance(9s);
      run.pump();
      EXPECT_EQ(log.entries().size(), 1u);
    }
  }
}

TEST_F(TrackerServiceTest, ActivityComesFromInputOrTheOsCounterWhenTheTapIsBlind) {
  struct Case {
    std::string name;
    int keyboard, mouse;
    bool tapDelivering;
    std::int64_t osIdle;
    std::int64_t active;  // the chunk's active seconds
  };
  const std::vector<Case> cases = {
      {"typing", 1, 0, true, 50, 1},
      {"tap alive and silent", 0, 0, true, 0, 0},
      // Active while the OS counter is below the credited seconds plus one.
      {"tap blind, OS idle 2", 0, 0, false, 2, 0},
      {"tap blind, OS idle 1", 0, 0, false, 1, 1},
      {"tap blind, OS idle 0", 0, 0, false, 0, 1},
  };
  for (const Case& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    run.tracker->start(12, 345, 0);
    run.pump();
    run.input.tapDelivering = c.tapDelivering;
    run.input.osIdleSeconds = c.osIdle;
    run.input.addInput(c.keyboard, c.mouse);
    run.second();
    run.tracker->stop();
    run.pump();
    const auto chunks = run.queued();
    ASSERT_EQ(chunks.size(), 1u) << c.name;
    EXPECT_EQ(chunks[0].inputTracked, c.active) << c.name;
    EXPECT_EQ(chunks[0].keyboardCounts, c.keyboard > 0 ? 1 : 0) << c.name;
  }
}

TEST_F(TrackerServiceTest, ABlindTapIsLoggedOnceAndReportedAfterTenMinutes) {
  test::LogWatch log("[activity]");
  h.tracker->start(12, 345, 0);
  h.pump();
  h.input.tapDelivering = false;
  h.input.osIdleSeconds = 0;
  for (int i = 0; i < 601; ++i) h.second();
  EXPECT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(reportKinds(), (Lines{"activity_os_counter_fallback"}));
  h.activeSecond();  // real input ends the stretch
  h.input.addInput(0, 0);
  h.second();
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(TrackerServiceTest, BucketsCloseAtSixtyCreditedSecondsOnTheSessionAxis) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(59);
  h.clock.advance(3s);  // one late tick credits 3: one closes the bucket
  h.pump();
  h.tracker->stop();
  h.pump();
  const auto buckets = h.queued().at(0).activityMinutes.value();
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].startedAt, wire("10:00:00"));
  EXPECT_EQ(buckets[0].endedAt, wire("10:01:00"));
  EXPECT_EQ(buckets[0].totalTime, 60);
  EXPECT_EQ(buckets[1].startedAt, wire("10:01:00"));
  EXPECT_EQ(buckets[1].totalTime, 2);
}

TEST_F(TrackerServiceTest, AtMost250ApplicationsAndPagesPerChunk) {
  h.tracker->start(12, 345, 0);
  h.pump();
  for (int i = 0; i < 251; ++i) {
    const std::string n = std::to_string(i);
    h.window.show({.appName = "App" + n, .title = {}, .url = "https://s.example/" + n, .website = "https://s.example"});
    h.activeSecond();
  }
  h.window.show({.appName = "", .title = "t", .url = "https://s.example/0", .website = "https://s.example"});
  h.activeSecond();
  h.tracker->stop();
  h.pump();
  const auto chunk = h.queued().at(0);
  EXPECT_EQ(chunk.apps->size(), 250u);
  EXPECT_EQ(chunk.urls->size(), 250u);
  for (const auto& page : *chunk.urls)
    if (page.url == "https://s.example/0") {
      EXPECT_EQ(page.seconds, 2);  // credited without an application
    }
}

TEST_F(TrackerServiceTest, OnlyARealMoveOfTheWallClockIsAClockStep) {
  struct Case {
    std::string name;
    std::function<void(test::FakeClock&)> between;
    double offset;
  };
  const std::vector<Case> cases = {
      {"suspend of 60 s", [](test::FakeClock& c) { c.sleep(60s); }, 0},
      {"stalled queue of 40 s", [](test::FakeClock& c) { c.advance(40s); }, 0},
      {"clock set 60 s ahead", [](test::FakeClock& c) { c.stepWall(60s); }, 60},
      {"clock set an hour back", [](test::FakeClock& c) { c.stepWall(-1h); }, -3600},
  };
  for (const Case& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    run.tracker->start(12, 345, 0);
    run.pump();
    run.activeSecond();
    c.between(run.clock);
    run.activeSecond();
    EXPECT_NEAR(run.skew.offsetSeconds(), c.offset, 1.0) << c.name;
  }
}

// Wherever a step of the wall clock falls (during ticks, while idle with no
// tick to see it, between two sessions), every awake, active second is
// credited once, the chunks lie end to end on the real time line, and the
// idle report spans the real time away.
TEST_F(TrackerServiceTest, WallClockStepsLoseNoTimeWhereverTheyFall) {
  struct Case {
    std::string name;
    // Steps of the wall clock: while idle (a second one undoes the first),
    // between two sessions, or during a session.
    std::vector<Nanos> whileIdle, betweenSessions, duringTracking;
  };
  const std::vector<Case> cases = {
      {"back 1 h while idle, undone", {-1h, 1h}, {}, {}},
      {"back 1 h while idle, left", {-1h}, {}, {}},
      {"forward 1 h while idle, undone", {1h, -1h}, {}, {}},
      {"forward 1 h while idle, left", {1h}, {}, {}},
      {"back 1 h between sessions", {}, {-1h}, {}},
      {"forward 1 h between sessions", {}, {1h}, {}},
      {"back 1 h during tracking", {}, {}, {-1h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TrackerHarness run(at("10:00:00"));
    const Nanos boot0 = run.clock.bootTime();
    std::int64_t worked = 0;
    auto work = [&](int seconds) {
      run.activeSeconds(seconds);
      worked += seconds;
    };
    run.tracker->start(12, 345, 0);
    run.pump();
    work(100);
    for (const Nanos step : c.duringTracking) {
      run.clock.stepWall(step);
      work(200);
    }
    std::optional<std::int64_t> away;
    if (!c.whileIdle.empty()) {
      while (!run.tracker->isIdle()) run.quietSeconds(1);
      for (const Nanos step : c.whileIdle) {
        run.clock.stepWall(step);
        run.executor.advance(180s);
      }
      run.tracker->resumeFromIdle();
      run.pump();
      away = 180 + 180 * static_cast<std::int64_t>(c.whileIdle.size());
    }
    for (const Nanos step : c.betweenSessions) {
      run.tracker->stop();
      run.pump();
      run.clock.stepWall(step);
      run.executor.advance(60s);
      run.tracker->start(12, 345, 0);
      run.pump();
    }
    work(400);
    run.tracker->stop();
    run.pump();
    const WallTime realEnd = at("10:00:00") + (run.clock.bootTime() - boot0);

    std::int64_t credited = 0;
    std::optional<WallTime> previousEnd;
    for (const TrackPayload& chunk : run.queued()) {
      credited += chunk.timeInSeconds;
      const WallTime start = TimeFormat::parseWireText(chunk.startedAt).value();
      if (previousEnd) {
        EXPECT_GE(start, *previousEnd) << chunk.startedAt;
      }
      previousEnd = TimeFormat::parseWireText(chunk.endedAt).value();
    }
    EXPECT_EQ(credited, worked);
    EXPECT_EQ(run.queued().back().endedAt, TimeFormat::wireText(realEnd));
    ASSERT_EQ(run.postedIdle.size(), away ? 1u : 0u);
    if (away) {
      const IdleTrackRequest& report = run.postedIdle[0];
      EXPECT_EQ(report.timeInSeconds, *away);
      const auto span = TimeFormat::parseWireText(report.idleEndedAt).value() -
                        TimeFormat::parseWireText(report.idleStartedAt).value();
      EXPECT_EQ(span, std::chrono::seconds(*away));
    }
  }
}

TEST_F(TrackerServiceTest, IdleTrimsTheBuildUpAndClosesTheChunkAtTheLastInput) {
  h.tracker->start(12, 345, 500);
  h.pump();
  h.activeSeconds(100);  // Code: 100 s
  h.window.show({.appName = "Terminal", .title = {}, .url = {}, .website = {}});
  h.quietSeconds(179);
  EXPECT_FALSE(h.tracker->isIdle());
  h.takeCallbacks();
  h.quietSeconds(1);
  ASSERT_TRUE(h.tracker->isIdle());
  EXPECT_EQ(h.events(), (Lines{"idle 2026-01-15 10:01:40 600"}));
  EXPECT_FALSE(h.tracker->napGuardHeld());
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].endedAt, wire("10:01:40"));
  // Terminal had 180 s in front, all build-up: its entry is gone.
  ASSERT_EQ(chunks[0].apps->size(), 1u);
  EXPECT_EQ(chunks[0].apps->at(0).appName, "Code");
  EXPECT_EQ(h.shots.takeCalls(), (Lines{"start 12 345 300 180", "idleStarted 2026-01-15 10:01:40", "stop"}));
  h.quietSeconds(30);  // no tick runs while idle
  EXPECT_TRUE(h.takeCallbacks().empty());
}

TEST_F(TrackerServiceTest, ResumeReportsTheIdleSpanAndStartsANewChain) {
  h.user.setUserId(7);
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(60);
  while (!h.tracker->isIdle()) h.quietSeconds(1);  // idle from 10:01:00
  h.executor.advance(270s);
  h.tracker->resumeFromIdle();
  h.pump();
  ASSERT_EQ(h.postedIdle.size(), 1u);
  const IdleTrackRequest& report = h.postedIdle[0];
  EXPECT_EQ(report.idleStartedAt, wire("10:01:00"));
  EXPECT_EQ(report.idleEndedAt, wire("10:08:30"));
  EXPECT_EQ(report.timeInSeconds, 450);
  EXPECT_TRUE(report.resumed);
  EXPECT_EQ(h.input.anchorResets.load(), 1);
  h.takeCallbacks();
  h.activeSecond();
  EXPECT_EQ(h.takeCallbacks(), (Lines{"tick 61 61"}));
  h.tracker->stop();
  h.pump();
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(*chunks[1].prevHash, std::string(ChunkBuilder::kGenesisHash));
  EXPECT_NE(chunks[0].trackingSessionId, chunks[1].trackingSessionId);
  EXPECT_EQ(chunks[1].startedAt, wire("10:08:30"));
}

TEST_F(TrackerServiceTest, ASecondResolutionNeverTellsATrackingApplicationItStopped) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(10);
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  h.events();
  h.tracker->resumeFromIdle();
  h.tracker->resumeFromIdle();  // a double click
  h.tracker->dismissIdle();     // and a late "Stay Paused"
  h.pump();
  EXPECT_EQ(h.events(), (Lines{"resume"}));
  EXPECT_TRUE(h.tracker->isTracking());
  EXPECT_EQ(h.postedIdle.size(), 1u);

  h.tracker->stop();
  h.tracker->dismissIdle();  // after a stop the session did end
  h.pump();
  EXPECT_EQ(h.events(), (Lines{"stopped"}));
}

TEST_F(TrackerServiceTest, DismissReportsTheTotalAtTheIdleStartThenStops) {
  h.tracker->start(12, 345, 1000);
  h.pump();
  h.activeSeconds(90);
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  h.takeCallbacks();
  const std::size_t queuedBefore = h.queued().size();
  h.tracker->dismissIdle();
  h.pump();
  EXPECT_EQ(h.takeCallbacks(), (Lines{"tick 1090 1090", "stopped"}));
  EXPECT_FALSE(h.tracker->isTracking());
  EXPECT_FALSE(h.input.running || h.window.running || h.power.started);
  EXPECT_EQ(h.queued().size(), queuedBefore);
  ASSERT_EQ(h.postedIdle.size(), 1u);
  EXPECT_FALSE(h.postedIdle[0].resumed);
}

TEST_F(TrackerServiceTest, IdleSuppressionAfterAResolutionRunsOnTheMonotonicClock) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(10);
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  h.tracker->resumeFromIdle();
  h.pump();
  h.clock.stepWall(-1h);  // setting the clock back must not switch idle detection off
  int ticks = 0;
  while (!h.tracker->isIdle() && ticks < 100) {
    h.second();  // the filtered idle count still says 180
    ++ticks;
  }
  EXPECT_EQ(ticks, 16);
}

TEST_F(TrackerServiceTest, IdleReportsThatCannotGoOutWaitInTheOutboxWithTheirUser) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> task;
    std::optional<std::string> failure;
    std::size_t posted;
  };
  const std::vector<Case> cases = {
      {"placeholder task", -4, std::nullopt, 0},
      {"post fails", 345, "HTTP 500", 0},
      {"post succeeds", 345, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    test::LogWatch log("postIdleTrack failed");
    run.user.setUserId(7);
    run.idleFailure = c.failure;
    run.tracker->start(12, c.task, 0);
    run.pump();
    run.activeSeconds(10);
    while (!run.tracker->isIdle()) run.quietSeconds(1);
    run.tracker->dismissIdle();
    run.pump();
    EXPECT_EQ(run.postedIdle.size(), c.posted) << c.name;
    const bool queued = c.posted == 0;
    std::ifstream in(run.support / "pending-idle-zelt.json");
    ASSERT_EQ(static_cast<bool>(in), queued) << c.name;
    if (queued) {
      const auto items = nlohmann::json::parse(in);
      ASSERT_EQ(items.size(), 1u) << c.name;
      EXPECT_EQ(items[0].value("userId", 0), 7) << c.name;
    }
    EXPECT_EQ(log.entries().size(), c.failure ? 1u : 0u) << c.name;
    if (c.failure) {
      EXPECT_EQ(log.entries()[0], "WARN postIdleTrack failed (HTTP 500) — queued for retry");
    }
  }
}

TEST_F(TrackerServiceTest, CheckpointCarriesTheUserOfItsSnapshot) {
  h.user.setUserId(7);
  h.tracker->start(12, 345, 0);
  h.pump();
  for (int i = 0; i < 5; ++i) {
    h.input.addInput(1, 0);
    h.executor.advance(1s);  // the snapshot is taken, its write waits
  }
  h.user.setUserId(9);  // a logout and the next login before the write runs
  h.io.runUntilIdle();
  const auto saved = h.checkpoint();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->userId, 7);
}

// Applications and pages that come to the front between checkpoints appear
// in the next one in the tables' order, with the seconds of every entry.
TEST_F(TrackerServiceTest, CheckpointListsTheEntriesAddedSinceTheLastOne) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(10);  // Code, two checkpoints
  h.window.show({.appName = "Atom", .title = "Docs", .url = "https://b.example/", .website = "https://b.example"});
  h.activeSeconds(5);
  h.window.show({.appName = "Code", .title = "A", .url = "https://a.example/", .website = "https://a.example"});
  h.activeSeconds(5);
  const auto saved = h.checkpoint();
  ASSERT_TRUE(saved);
  Lines listed;
  for (const TrackApp& app : saved->payload.apps.value()) listed.push_back(app.appName + " " + std::to_string(app.seconds));
  for (const TrackUrl& page : saved->payload.urls.value())
    listed.push_back(page.url + " " + page.title.value_or("-") + " " + std::to_string(page.seconds));
  EXPECT_EQ(listed, (Lines{"Atom 5", "Code 15", "https://a.example/ A 5", "https://b.example/ Docs 5"}));
}

TEST_F(TrackerServiceTest, ReplayQueuesTheCheckpointOrDropsItForGood) {
  auto chunk = [](const std::string& from, const std::string& to) {
    TrackPayload p{.projectId = 12, .taskId = 345, .startedAt = wire(from), .endedAt = wire(to),
                   .trackingSessionId = "S", .prevHash = "abc"};
    p.timeInSeconds = p.totalTime = std::chrono::duration_cast<std::chrono::seconds>(at(to) - at(from)).count();
    return p;
  };
  struct Case {
    std::string name;
    std::optional<TrackPayload> saved;
    std::optional<std::int64_t> owner, current;
    std::int64_t seconds;
    std::size_t chunks;
    Lines log;
    // In the outbox before the replay: what a crash left between a flush's
    // (or a replay's) append and its checkpoint delete.
    std::vector<TrackPayload> queuedBefore{};
  };
  TrackPayload otherSession = chunk("09:05:00", "09:08:00");
  otherSession.trackingSessionId = "T";
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt, 7, 0, 0, {}},
      {"other user", chunk("09:05:00", "09:08:00"), 7, 9, 0, 0,
       {"WARN Discarding recovered chunk owned by user 7 (current 9) — cross-user guard"}},
      {"same user", chunk("09:05:00", "09:08:00"), 7, 7, 180, 1, {}},
      {"no owner", chunk("09:05:00", "09:08:00"), std::nullopt, 9, 180, 1, {}},
      {"nobody signed in", chunk("09:05:00", "09:08:00"), 7, std::nullopt, 180, 1, {}},
      {"across a grid line", chunk("09:05:00", "09:13:00"), 7, 7, 480, 2, {"INFO Re-sliced recovered chunk into 2 grid slices"}},
      {"ends ahead", chunk("09:58:00", "10:05:00"), 7, 7, 120, 1, {}},
      {"a first chunk with its jitter", chunk("09:05:00", "09:16:40"), 7, 7, 700, 2,
       {"INFO Re-sliced recovered chunk into 2 grid slices"}},
      {"too long", chunk("09:05:00", "09:19:10"), 7, 7, 729, 2,
       {"WARN Recovered chunk clamped from 850s to 729s (clock skew?)", "INFO Re-sliced recovered chunk into 2 grid slices"}},
      {"inverted", chunk("09:08:00", "09:05:00"), 7, 7, 0, 0, {"WARN Discarding recovered chunk with invalid timestamps"}},
      {"already queued by a flush", chunk("09:05:00", "09:08:00"), 7, 7, 0, 1, {}, {chunk("09:05:00", "09:08:04")}},
      {"half queued by a replay", chunk("09:05:00", "09:13:00"), 7, 7, 180, 2,
       {"INFO Re-sliced recovered chunk into 2 grid slices"}, {chunk("09:05:00", "09:10:00")}},
      {"another session queued at that start", chunk("09:05:00", "09:08:00"), 7, 7, 180, 2, {}, {otherSession}},
  };
  for (const Case& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    test::LogWatch log({"Discarding", "Re-sliced", "Recovered chunk"});
    if (c.saved) {
      CurrentUserContext owner(run.clock);
      owner.setUserId(c.owner);
      TrackingCheckpoint::write(*c.saved, owner, run.support.path(), run.clock);
    }
    run.user.setUserId(c.current);
    for (const TrackPayload& queued : c.queuedBefore) run.outbox.enqueue(queued);
    EXPECT_EQ(run.tracker->recoverIfNeeded(), c.seconds) << c.name;
    EXPECT_EQ(run.queued().size(), c.chunks) << c.name;
    EXPECT_FALSE(run.hasCheckpoint()) << c.name;
    EXPECT_EQ(run.syncPasses.load(), c.saved && c.chunks > 0 ? 1 : 0) << c.name;
    EXPECT_EQ(log.entries(), c.log) << c.name;
  }
}

TEST_F(TrackerServiceTest, SleepFlushesAtTheInstantAndAsksTheApplicationToPause) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(30);
  h.takeCallbacks();
  h.clock.advance(400ms);
  h.offThread([&] { return h.power.fireSleep(); });
  EXPECT_EQ(h.events(), (Lines{"pause"}));
  ASSERT_EQ(h.queued().size(), 1u);
  EXPECT_EQ(h.queued()[0].endedAt, wire("10:00:30"));
  h.tracker->stop();  // what the application does
  h.pump();
  EXPECT_EQ(h.queued().size(), 1u);
  EXPECT_FALSE(h.hasCheckpoint());
  EXPECT_FALSE(h.power.fireWake());  // the monitor stopped with the session
}

TEST_F(TrackerServiceTest, LockAndUnlockWhileIdleKeepThePromptAndRestartTheTap) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(30);
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  h.events();
  const auto chunkCount = h.queued().size();
  h.offThread([&] { return h.power.fireSleep(); });
  h.offThread([&] { return h.power.fireWake(); });
  EXPECT_EQ(h.events(), (Lines{"presenceResume"}));
  EXPECT_EQ(h.queued().size(), chunkCount);
  EXPECT_TRUE(h.tracker->isIdle());
  EXPECT_EQ(h.input.restarts.load(), 1);
  EXPECT_EQ(h.keychainFlushes.load(), 1);
}

TEST_F(TrackerServiceTest, WakeWhileTrackingStartsTheNextChunkAtTheWake) {
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(30);
  h.offThread([&] { return h.power.fireSleep(); });
  h.clock.sleep(1h);
  h.offThread([&] { return h.power.fireWake(); });  // the application ignored the pause
  h.activeSecond();
  h.tracker->stop();
  h.pump();
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].startedAt, wire("11:00:30"));
  EXPECT_LE(chunks[1].activityMinutes->at(0).totalTime, 5);
}

// A suspend is handled once whether its signals came in time, after the
// wake or not at all: the span closes at the sleep, no second asleep is
// credited, and the application hears one pause and one wake.
TEST_F(TrackerServiceTest, ASuspendCreditsNothingAsleepWhateverItsSignalsDid) {
  enum class Signals { inTime, none, afterTheWake, afterTheNextTick };
  struct Case {
    std::string name;
    std::string start;
    int awakeBefore;
    Nanos asleep;
    int awakeAfter;
    Signals signals;
  };
  const std::vector<Case> cases = {
      {"22 min, no signal", "10:00:00", 180, 22min, 180, Signals::none},
      {"22 min, signals in time", "10:00:00", 180, 22min, 180, Signals::inTime},
      {"22 min, signals after the wake", "10:00:00", 180, 22min, 180, Signals::afterTheWake},
      {"22 min, signals after the next tick", "10:00:00", 180, 22min, 180, Signals::afterTheNextTick},
      {"10 s across 10:10:00, no signal", "10:03:20", 395, 10s, 15, Signals::none},
      {"10 s across 10:10:00, signals in time", "10:03:20", 395, 10s, 15, Signals::inTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TrackerHarness run(at(c.start));
    run.tracker->start(12, 345, 0);
    run.pump();
    run.activeSeconds(c.awakeBefore);
    const WallTime asleepFrom = run.clock.now();
    if (c.signals == Signals::inTime) run.offThread([&] { return run.power.fireSleep(); });
    run.clock.sleep(c.asleep);
    const WallTime awakeFrom = run.clock.now();
    int after = c.awakeAfter;
    if (c.signals == Signals::afterTheNextTick) {
      run.activeSecond();
      --after;
    }
    if (c.signals != Signals::none) {
      if (c.signals != Signals::inTime) run.offThread([&] { return run.power.fireSleep(); });
      run.offThread([&] { return run.power.fireWake(); });
    }
    run.activeSeconds(after);
    run.tracker->stop();
    run.pump();

    std::int64_t credited = 0;
    for (const TrackPayload& chunk : run.queued()) {
      credited += chunk.timeInSeconds;
      const bool beforeSleep = TimeFormat::parseWireText(chunk.endedAt).value() <= asleepFrom;
      const bool afterWake = TimeFormat::parseWireText(chunk.startedAt).value() >= awakeFrom;
      EXPECT_TRUE(beforeSleep || afterWake) << chunk.startedAt << " - " << chunk.endedAt;
    }
    EXPECT_EQ(credited, c.awakeBefore + c.awakeAfter);
    EXPECT_EQ(run.events(), (Lines{"pause", "presenceResume"}));
    EXPECT_EQ(run.input.restarts.load(), 1);
  }
}

// The bounded sync on virtual time: each sync pass takes `passTime` and
// leaves `left` chunks behind; the screenshot upload ends `shotTime` after
// it starts.
struct BoundedCase {
  std::string name;
  bool logout;
  std::size_t queuedBefore;
  bool session;
  Nanos passTime;
  bool passClears;
  Nanos shotTime;
  int passes;
  std::int64_t elapsedMs;
};

TEST_F(TrackerServiceTest, BoundedSyncKeepsToItsBudgets) {
  const std::vector<BoundedCase> cases = {
      {"nothing to do, upload quick", false, 0, true, 0ms, true, 200ms, 0, 200},
      {"nothing to do, logout holds", true, 0, true, 0ms, true, 200ms, 0, 1500},
      {"no session", false, 3, false, 0ms, true, 30s, 0, 7000},
      {"one pass delivers", false, 3, true, 400ms, true, 100ms, 1, 400},
      {"stuck chunks", false, 3, true, 500ms, false, 30s, 6, 7000},
      {"a 9-s pass", false, 3, true, 9s, false, 30s, 1, 9000},
      {"logout, stuck", true, 3, true, 500ms, false, 30s, 7, 8000},
  };
  for (const BoundedCase& c : cases) {
    test::TrackerHarness run(at("10:00:00"));
    for (std::size_t i = 0; i < c.queuedBefore; ++i) run.outbox.enqueue(TrackPayload{.projectId = 1});
    run.session = c.session;
    int passes = 0;
    run.syncPass = [&] {
      ++passes;
      run.clock.advance(c.passTime);
      if (c.passClears) run.outbox.clearAll();
    };
    Nanos shotStart{};
    run.shots.onFlushPending = [&] { shotStart = run.clock.uptime(); };
    run.waitFor = [&](const std::shared_future<void>&, Millis limit) {
      const Nanos done = shotStart + c.shotTime;
      const Nanos now = run.clock.uptime();
      if (done <= now + limit) {
        if (done > now) run.clock.advance(done - now);
        return true;
      }
      run.clock.advance(limit);
      return false;
    };
    const Nanos entry = run.clock.uptime();
    run.offThread([&] {
      c.logout ? run.tracker->syncPendingForLogout(8000, 1500) : run.tracker->syncNow(7000);
      return 0;
    });
    EXPECT_EQ(passes, c.passes) << c.name;
    EXPECT_EQ(std::chrono::duration_cast<Millis>(run.clock.uptime() - entry).count(), c.elapsedMs) << c.name;
    EXPECT_EQ(run.shots.calls(), Lines{"flushPending force"}) << c.name;
  }
}

TEST_F(TrackerServiceTest, BoundedSyncClosesTheOpenChunkBehindEarlierFlushes) {
  h.session = false;
  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(20);
  h.tracker->setScreenshotsEnabled(false);
  h.offThread([&] {
    h.tracker->syncNow(7000);
    return 0;
  });
  const auto chunks = h.queued();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].endedAt, wire("10:00:20"));
  EXPECT_FALSE(h.hasCheckpoint());
  EXPECT_EQ(h.syncPasses.load(), 0);
}

}  // namespace
}  // namespace halvora
