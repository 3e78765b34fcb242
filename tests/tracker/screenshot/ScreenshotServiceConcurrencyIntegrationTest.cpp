#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::ScreenshotServiceHarness;

// The tracker opens and closes idle windows on its queue while an upload
// pass asks about them and the tracker's tick reads the input monitor: the
// window list is touched only under idleLock, which is taken before the
// input monitor's lock (the idle answer), and the file writes land on the
// persist queue in order.
TEST(ScreenshotServiceConcurrencyIntegrationTest, IdleWindowsAreSafeAcrossTheTrackerThePassAndTheTick) {
  ScreenshotServiceHarness h;
  SerialQueue persist("com.halvora.app.screenshot.persist");
  auto dependencies = h.dependencies();
  ScreenshotService service({.supportFolder = dependencies.supportFolder,
                             .clock = dependencies.clock,
                             .serverClock = dependencies.serverClock,
                             .skewMonitor = dependencies.skewMonitor,
                             .api = dependencies.api,
                             .tasks = dependencies.tasks,
                             .user = dependencies.user,
                             .input = dependencies.input,
                             .capture = dependencies.capture,
                             .loop = dependencies.loop,
                             .persist = persist,
                             .background = dependencies.background,
                             .main = dependencies.main});
  constexpr int kRounds = 400;  // ends with an idle end
  const WallTime base = h.clock.now();
  std::atomic<bool> done{false};

  std::thread tracker([&] {
    for (int i = 0; i <= kRounds; ++i) {
      h.input.idleSeconds = i % 2 ? 500 : 0;
      if (i % 2) service.markIdleStarted(base + std::chrono::seconds(i));
      else service.markIdleEnded(base + std::chrono::seconds(i));
    }
    done = true;
  });
  std::thread pass([&] {
    int inside = 0;
    for (int i = 0; !done; ++i) inside += service.isInIdleWindow(base + std::chrono::seconds(i % kRounds));
    EXPECT_GE(inside, 0);
  });
  std::thread tick([&] {
    std::int64_t total = 0;
    while (!done) total += h.input.filteredIdleSeconds();
    EXPECT_GE(total, 0);
  });
  tracker.join();
  pass.join();
  tick.join();

  persist.sync([] {});
  const auto windows = IdleWindow::decodeList(AtomicFile::read(service.idleWindowsURL()).value_or(""));
  ASSERT_TRUE(windows);
  EXPECT_FALSE(windows->empty());
  for (const IdleWindow& window : *windows) EXPECT_TRUE(window.end) << "every window was closed";
}

}  // namespace
}  // namespace halvora
