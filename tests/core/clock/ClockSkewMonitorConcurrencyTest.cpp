#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/report/ErrorReporter.h"
#include "platform/time/TimeFormat.h"
#include "support/FakeClock.h"
#include "support/RecordingErrorTrackingClient.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// Answers, flag readers, hold changes and local steps from many threads at
// once: the flips seen by the callbacks must pair up, and the monitor must
// end in the state its last answers give.
TEST(ClockSkewMonitorConcurrencyTest, AnswersStepsAndReadersAgree) {
  // The reporter keeps these pointers past the test.
  static auto* clock = new test::FakeClock();
  static auto* tracker = new test::RecordingErrorTrackingClient();
  ErrorReporter::configure({.clock = clock, .tracker = tracker, .loggerUrl = ""});
  ErrorReporter::resetThrottleForTesting();

  ClockSkewMonitor monitor(*clock);
  ServerClock serverClock(*clock, monitor);
  std::atomic<int> toAhead{0}, toBehind{0}, toHolding{0}, toReleased{0};
  monitor.onChange = [&](bool ahead, double) {
    (ahead ? toAhead : toBehind)++;
    monitor.isAhead();  // reading back from the callback must not block
  };
  monitor.onHoldChange = [&](bool holding) {
    (holding ? toHolding : toReleased)++;
    monitor.isHolding();
  };

  constexpr int kReporters = 4, kAnswers = 400, kSteps = 150, kTimeReaders = 2;
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  for (int t = 0; t < kReporters; ++t) {
    threads.emplace_back([&, t] {
      started.wait();
      for (int i = 0; i < kAnswers; ++i) {
        if (i % 10 == 0) {
          monitor.report(TimeFormat::httpDate(clock->now() - 10s));
        } else {
          monitor.report(clock->now() - 10s);
        }
        if (i % 7 == t) monitor.setHolding(i % 2 == 0);
        monitor.isAhead();
        monitor.aheadSeconds();
        monitor.offsetSeconds();
        monitor.isHolding();
      }
    });
  }
  threads.emplace_back([&] {
    started.wait();
    for (int i = 0; i < kSteps; ++i) {
      monitor.applyLocalStep(+500);
      monitor.applyLocalStep(-500);
    }
  });
  for (int t = 0; t < kTimeReaders; ++t) {
    threads.emplace_back([&] {
      started.wait();
      WallTime last = serverClock.currentDate();
      while (!stop.load()) {
        const WallTime next = serverClock.currentDate();
        EXPECT_GE(next, last);
        last = next;
        serverClock.correctedDate();
      }
    });
  }

  go.set_value();
  for (int i = 0; i < kReporters + 1; ++i) threads[i].join();
  stop = true;
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();

  // Five fresh answers replace whatever the steps left in the ring.
  for (int i = 0; i < 5; ++i) monitor.report(clock->now() - 10s);
  monitor.setHolding(false);

  EXPECT_DOUBLE_EQ(monitor.offsetSeconds(), 10);
  EXPECT_FALSE(monitor.isAhead());
  EXPECT_EQ(monitor.aheadSeconds(), 0);
  EXPECT_GT(toAhead.load(), 0);
  EXPECT_EQ(toAhead.load(), toBehind.load());
  EXPECT_EQ(toHolding.load(), toReleased.load());
  // All flips happened within one throttle window.
  EXPECT_LE(tracker->ofKind("clock_skew").size(), 1u);
}

}  // namespace
}  // namespace halvora
