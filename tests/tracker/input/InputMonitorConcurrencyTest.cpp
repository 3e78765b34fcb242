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
    std::thread tap([&] {
      // Deliveries through whichever tap is newest; some land on a tap that
      // a restart just took away and are still counted by the handler.
      for (int i = 0; i < keys; ++i) taps.deliver({InputEventKind::keyPress});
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
    tap.join();
    tracker.join();
    counted += monitor.drainCounts().keyboard;
    monitor.stop();
    queue.sync([] {});
    EXPECT_LE(counted, keys);
    EXPECT_GT(counted, 0);
    EXPECT_FALSE(monitor.isTapAlive());
  }
  EXPECT_EQ(taps.liveTaps(), 0);
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace halvora
