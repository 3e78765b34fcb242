// The tap's thread feeds the handler while the tracker's queue drains,
// filters and checks, and stops and restarts tear taps down on the create
// queue: counts must add up and nothing may race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/FakeClock.h"
#include "support/FakeIdleCounter.h"
#include "support/FakeInputTapFactory.h"
#include "support/TestExecutor.h"
#include "tracker/input/InputMonitor.h"

namespace halvora {
namespace {

TEST(InputMonitorConcurrencyTest, EventsCountedWhileTheTrackerReadsAndTheTapIsRebuilt) {
  test::FakeClock clock;
  test::TestExecutor main(clock);
  MainExecutor::install(&main);
  test::FakeInputTapFactory taps(clock);
  test::FakeIdleCounter idle;
  {
    SerialQueue queue("com.halvora.app.inputmonitor.create");
    InputMonitor monitor({.clock = clock, .createQueue = queue, .taps = taps, .idleCounter = idle});
    monitor.start();
    queue.sync([] {});

    constexpr int keys = 20'000;
    std::atomic<bool> typing{true};
    std::atomic<bool> rebuilt{false};
    int64_t delivered = 0;
    std::thread tap([&] {
      // Through whichever tap is newest: while restarts tear taps down, some
      // land on a tap just taken away and still count, some find no tap at
      // all. The second half starts on the tap the last restart made.
      for (int i = 0; i < keys / 2; ++i) delivered += taps.deliver({InputEventKind::keyPress});
      while (!rebuilt) std::this_thread::yield();
      for (int i = 0; i < keys / 2; ++i) delivered += taps.deliver({InputEventKind::keyPress});
      typing = false;
    });
    int64_t counted = 0;
    std::thread tracker([&] {
      while (typing) {
        counted += monitor.drainCounts().keyboard;
        monitor.filteredIdleSeconds();
        monitor.checkHealth();
        monitor.idleDiagnostics();
        clock.advance(std::chrono::milliseconds(50));
      }
    });
    for (int i = 0; i < 50; ++i) monitor.restart();
    while (!monitor.isTapAlive()) std::this_thread::yield();
    queue.sync([] {});  // the torn-down taps are gone
    rebuilt = true;
    tap.join();
    tracker.join();
    counted += monitor.drainCounts().keyboard;
    monitor.stop();
    queue.sync([] {});
    // Every event that reached a handler is counted, once.
    EXPECT_EQ(counted, delivered);
    EXPECT_GT(delivered, 0);
    EXPECT_FALSE(monitor.isTapAlive());
  }
  EXPECT_EQ(taps.liveTaps(), 0);
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace halvora
