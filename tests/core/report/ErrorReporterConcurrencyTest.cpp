#include "core/report/ErrorReporter.h"

#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/CurrentUserContext.h"
#include "support/FakeClock.h"
#include "support/RecordingErrorTrackingClient.h"

namespace halvora {
namespace {

// Threads reporting under one key at the same moment send one report between
// them: the throttle tests and records the key in one step.
TEST(ErrorReporterConcurrencyTest, SimultaneousReportsWithOneKeySendOnce) {
  test::FakeClock clock;
  CurrentUserContext user(clock);
  test::RecordingErrorTrackingClient tracker;
  ErrorReporter::configure({.clock = &clock, .tracker = &tracker, .user = &user, .loggerUrl = ""});

  for (int round = 0; round < 20; ++round) {
    ErrorReporter::resetThrottleForTesting();
    const std::size_t before = tracker.events().size();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        ErrorReporter::report({.kind = "ui_hang", .message = "m", .throttleKey = "ui-hang"});
      });
    }
    threads.clear();
    EXPECT_EQ(tracker.events().size() - before, 1u) << "round " << round;
  }
  ErrorReporter::configure({.loggerUrl = ""});
  ErrorReporter::resetThrottleForTesting();
}

}  // namespace
}  // namespace halvora
