// The engine's entry points from several threads while ticks run: start,
// stop, retarget, rebase and adopt race the tick, idle entry and resolution,
// the power handlers and the file work. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "tracker/engine/TrackerHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// The idle prompt's resume hands the session back to the tick. A stop from
// another thread at any step of that hand-over must leave the session
// stopped: no tick, no screenshot schedule, no resume callback, and so no
// later idle prompt either.
TEST(TrackerServiceConcurrencyTest, AStopDuringTheResumeFromIdleLeavesTheSessionStopped) {
  // Where the stop lands: a screenshot-service call, or the idle report's
  // hand-off to the background.
  for (const std::string moment : {"idleEnded", "report", "start"}) {
    SCOPED_TRACE(moment);
    test::TrackerHarness h(test::at("10:00:00"));
    h.tracker->start(12, 345, 0);
    h.pump();
    h.activeSeconds(10);
    while (!h.tracker->isIdle()) h.quietSeconds(1);
    h.takeCallbacks();
    h.shots.takeCalls();

    bool injected = false;
    auto stopFromAnotherThread = [&] {
      if (injected) return;
      injected = true;
      std::thread([&] { h.tracker->stop(); }).join();
    };
    h.shots.onCall = [&](const std::string& call) {
      if (call.starts_with(moment)) stopFromAnotherThread();
    };
    h.background = [&](Work work) {
      if (moment == "report") stopFromAnotherThread();
      h.executor.async(std::move(work));
    };
    h.tracker->resumeFromIdle();
    h.pump();
    ASSERT_TRUE(injected);

    h.quietSeconds(400);
    EXPECT_FALSE(h.tracker->isTracking());
    EXPECT_FALSE(h.tracker->napGuardHeld());
    EXPECT_EQ(h.executor.pendingCount(), 0u);  // no timer left
    EXPECT_EQ(h.takeCallbacks(), std::vector<std::string>{});
    const auto calls = h.shots.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "stop");
  }
}

// Today's totals cross from the tracker queue to the main thread while both
// run: the main thread sees whole pairs (the live and credited totals of one
// tick), in order, up to the last tick.
TEST(TrackerServiceConcurrencyTest, TheMainThreadSeesEachTicksTotalsWholeWhileTicksRun) {
  test::FakeClock mainClock;
  test::TestExecutor main(mainClock);
  test::TrackerHarness h(test::at("10:00:00"));
  h.main = &main;
  h.build();
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // on this thread only
  h.tracker->onTick = [&](std::int64_t live, std::int64_t credited) { seen.emplace_back(live, credited); };
  h.window.show({.appName = "Code", .title = {}, .url = {}, .website = {}});
  h.tracker->start(12, 345, 1000);
  h.pump();

  constexpr std::int64_t kTicks = 500;
  std::thread ticks([&] {
    for (int i = 0; i < kTicks; ++i) {
      h.input.addInput(1, 1);
      h.executor.advance(1s);
    }
  });
  while (seen.empty() || seen.back().second < 1000 + kTicks) {
    main.runUntilIdle();
    std::this_thread::yield();
  }
  ticks.join();

  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, seen[i].second);
    if (i > 0) {
      EXPECT_GT(seen[i].second, seen[i - 1].second);
    }
  }
  EXPECT_EQ(seen.back().second, 1000 + kTicks);
  h.tracker->stop();
  h.tracker.reset();
}

TEST(TrackerServiceConcurrencyTest, EntryPointsFromOtherThreadsWhileTicksRun) {
  test::TrackerHarness h(test::at("10:00:00"));
  // The harness's executors stay on virtual time, pumped by one thread; the
  // file work and the background work run on real threads.
  SerialQueue io("com.halvora.app.tracker.io");
  auto pool = std::make_unique<WorkerPool>();
  test::TestExecutor main(h.clock);
  h.background = [&](Work work) { pool->post(std::move(work)); };
  h.tracker = TrackerService::create({
      .clock = h.clock,
      .serverClock = h.serverClock,
      .skewMonitor = h.skew,
      .queue = h.executor,
      .ioQueue = io,
      .main = main,
      .background = [&](Work work) { pool->post(std::move(work)); },
      .random = h.random,
      .input = h.input,
      .window = h.window,
      .screenshots = h.shots,
      .power = h.power,
      .outbox = h.outbox,
      .user = h.user,
      .supportDirectory = h.support.path(),
      .syncPass = [] {},
      .hasSession = [] { return true; },
      .postIdleTrack = [](const IdleTrackRequest&) {},
      .queueIdleReport = [](const IdleTrackRequest&, std::optional<std::int64_t>) {},
      .flushDeferredKeychain = [] {},
  });
  std::atomic<std::int64_t> ticks{0};
  h.tracker->onTick = [&](std::int64_t, std::int64_t) { ++ticks; };
  h.tracker->idleThreshold = 20;
  h.window.show({.appName = "Code", .title = {}, .url = "https://a.example/x", .website = "https://a.example"});

  std::atomic<bool> callersDone{false};
  std::atomic<int> advances{0};
  // The pump starts once every caller runs: started first, it could pass all
  // 300 virtual seconds untracked before the callers' first calls, which
  // would then all land within a second, too short for a tick.
  std::atomic<int> callersRunning{0};
  std::thread pump([&] {
    while (callersRunning < 4) std::this_thread::yield();
    for (; !callersDone; ++advances) {
      h.input.addInput(1, 1);
      h.executor.advance(1s);
      main.runUntilIdle();
      io.sync([] {});  // ticks no faster than their file work
    }
    h.executor.runUntilIdle();
    main.runUntilIdle();
  });

  auto caller = [&](auto body) {
    return std::thread([&, body] {
      ++callersRunning;
      for (int i = 0; i < 300; ++i) {
        while (advances < i) std::this_thread::yield();  // one call per virtual second
        body(i);
      }
    });
  };
  std::vector<std::thread> callers;
  callers.push_back(caller([&](int i) {
    if (i % 3 == 0) h.tracker->stop();
    h.tracker->start(12, i % 2 ? std::optional<std::int64_t>(-3) : 345, i);
  }));
  callers.push_back(caller([&](int i) {
    h.tracker->retargetTask(-3, 40 + i);
    h.tracker->rebaseTodayFrom(h.clock.uptime());
    h.tracker->setScreenshotsEnabled(i % 2 == 0);
  }));
  callers.push_back(caller([&](int i) {
    if (i % 10 == 0) h.tracker->adoptAuthoritativeToday(3600);
    h.input.idleSeconds = i % 4 == 0 ? 100 : 0;
    if (i % 5 == 0) h.tracker->resumeFromIdle();
    if (i % 7 == 0) h.tracker->dismissIdle();
  }));
  callers.push_back(caller([&](int i) {
    if (i % 20 == 0) h.power.fireSleep();
    if (i % 20 == 10) h.power.fireWake();
    (void)h.tracker->isTracking();
    (void)h.tracker->trackingTaskId();
  }));
  for (auto& t : callers) t.join();
  h.tracker->stop();
  callersDone = true;
  pump.join();
  io.sync([] {});
  pool.reset();  // waits for the background work

  EXPECT_GT(ticks.load(), 0);
  // Within each tracking session the chain has no gap.
  std::map<std::string, std::string> lastLink;
  for (const TrackPayload& chunk : h.queued()) {
    const std::string& session = chunk.trackingSessionId.value();
    auto found = lastLink.find(session);
    if (found != lastLink.end()) {
      EXPECT_EQ(chunk.prevHash, found->second);
    }
    lastLink[session] = chunk.chunkHash.value();
  }
}

}  // namespace
}  // namespace halvora
