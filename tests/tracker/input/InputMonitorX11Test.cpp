// The input monitor over a real X server: xdotool types, clicks and moves
// through XTEST, which the server delivers as raw events like real devices.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11IdleCounter.h"
#include "platform/x11/X11InputTapFactory.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/TestExecutor.h"
#include "support/Xdotool.h"
#include "support/WaitFor.h"
#include "support/XvfbServer.h"
#include "tracker/input/InputMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Taps on whichever server the test names now, so that a new server can
// replace one that went away.
class SwitchableTapFactory final : public InputTapFactory {
 public:
  explicit SwitchableTapFactory(std::string display) : display_(std::move(display)) {}
  void setDisplay(std::string display) {
    std::lock_guard lock(mutex_);
    display_ = std::move(display);
  }
  std::unique_ptr<InputTap> create(InputTapCallbacks callbacks) override {
    return X11InputTapFactory(display()).create(std::move(callbacks));
  }
  bool hasPermission() override { return X11InputTapFactory(display()).hasPermission(); }

 private:
  std::string display() {
    std::lock_guard lock(mutex_);
    return display_;
  }
  std::mutex mutex_;
  std::string display_;
};

using test::waitFor;

class InputMonitorX11Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    MainExecutor::install(&main_);
    monitor_->onPermissionProblem = [this] { ++permissionProblems_; };
  }
  void TearDown() override {
    monitor_->stop();
    queue_->sync([] {});
    monitor_.reset();
    queue_.reset();
    MainExecutor::install(nullptr);
  }

  void startAndWaitForTap() {
    monitor_->start();
    ASSERT_TRUE(waitFor([&] { return monitor_->isTapAlive(); }));
  }

  // Everything counted until the counts stop changing for 300 ms.
  InputCounts settle() {
    InputCounts total;
    auto quietSince = Steady::now();
    while (Steady::now() - quietSince < 300ms) {
      InputCounts more = monitor_->drainCounts();
      if (more.keyboard || more.mouse) quietSince = Steady::now();
      total.keyboard += more.keyboard;
      total.mouse += more.mouse;
      std::this_thread::sleep_for(10ms);
    }
    return total;
  }

  test::XvfbServer server_;
  test::FakeClock mainClock_;
  test::TestExecutor main_{mainClock_};
  SwitchableTapFactory taps_{server_.display()};
  X11IdleCounter idle_{server_.display()};
  std::unique_ptr<SerialQueue> queue_ = std::make_unique<SerialQueue>("com.halvora.app.inputmonitor.create");
  std::unique_ptr<InputMonitor> monitor_ = std::make_unique<InputMonitor>(InputMonitor::Dependencies{
      .clock = Clock::system(), .createQueue = *queue_, .taps = taps_, .idleCounter = idle_});
  int permissionProblems_ = 0;
};

TEST_F(InputMonitorX11Test, KeysClicksScrollsAndMovesAreEachCountedOnce) {
  startAndWaitForTap();
  const std::string& display = server_.display();

  ASSERT_TRUE(test::xdotool(display, {"key", "a"}));
  InputCounts counts = settle();
  EXPECT_EQ(counts.keyboard, 1);
  EXPECT_EQ(counts.mouse, 0);

  ASSERT_TRUE(test::xdotool(display, {"click", "1"}));
  counts = settle();
  EXPECT_EQ(counts.keyboard, 0);
  EXPECT_EQ(counts.mouse, 1);

  ASSERT_TRUE(test::xdotool(display, {"click", "4"}));
  counts = settle();
  EXPECT_EQ(counts.mouse, 1);

  // Out of the click's 1.5 s, a lone move is a nudge; the second sample
  // 0.3 s later is sustained movement and counts.
  std::this_thread::sleep_for(1600ms);
  ASSERT_TRUE(test::xdotool(display, {"mousemove_relative", "5", "0"}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(test::xdotool(display, {"mousemove_relative", "5", "0"}));
  counts = settle();
  EXPECT_EQ(counts.keyboard, 0);
  EXPECT_EQ(counts.mouse, 1);
  EXPECT_TRUE(monitor_->isTapDelivering());
}

TEST_F(InputMonitorX11Test, LonePointerNudgesAreHeldForFiveSecondsThenAccepted) {
  startAndWaitForTap();
  const std::string& display = server_.display();
  ASSERT_TRUE(test::xdotool(display, {"key", "a"}));
  ASSERT_TRUE(waitFor([&] { return monitor_->drainCounts().keyboard == 1; }));
  const auto keyAt = Steady::now();
  EXPECT_LE(monitor_->filteredIdleSeconds(), 1);  // credible: anchored at the key press
  std::this_thread::sleep_for(2s);

  // A lone nudge of the pointer (a bumped mouse) resets the idle counter, but
  // the tap does not take it for input: phantom input. Spaced wider than the
  // tap's 1.5 s of history, each stays alone.
  const auto firstNudge = Steady::now();
  bool accepted = false;
  for (int i = 0; i < 8 && !accepted; ++i) {
    ASSERT_TRUE(test::xdotool(display, {"mousemove_relative", "--", std::to_string(i % 2 ? -1 : 1), "0"}));
    ASSERT_TRUE(waitFor([&] { return idle_.idleMilliseconds() < 1000; }));
    const int64_t filtered = monitor_->filteredIdleSeconds();
    const auto sinceNudge = Steady::now() - firstNudge;
    const int64_t sinceKey = std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - keyAt).count();
    EXPECT_LE(monitor_->lastRawOsIdle(), 1);
    if (filtered <= 1) {
      accepted = true;
      EXPECT_GE(sinceNudge, 4900ms) << "a nudge was accepted before 5 s of holding";
    } else {
      EXPECT_GE(filtered, sinceKey - 1);
    }
    std::this_thread::sleep_for(1600ms);
  }
  EXPECT_TRUE(accepted);
  EXPECT_EQ(monitor_->drainCounts().mouse, 0);
}

TEST_F(InputMonitorX11Test, ALostServerLeavesTheProcessRunningAndANewServerGetsANewTap) {
  test::LogWatch log({"InputMonitor:"});
  startAndWaitForTap();
  server_.stop();
  ASSERT_TRUE(waitFor([&] { return !monitor_->isTapAlive(); }));
  ASSERT_TRUE(waitFor([&] { return log.entries().size() >= 3; }));
  auto lines = log.entries();
  EXPECT_EQ(lines[0], "INFO InputMonitor: event tap installed");
  EXPECT_EQ(lines[1], "WARN InputMonitor: the display of the event tap went away — creating a new tap");
  EXPECT_EQ(lines[2],
            "ERROR InputMonitor: XInput2 tap creation failed — no X11 display with XInput 2.1? Retrying in 10s");
  main_.runUntilIdle();
  EXPECT_EQ(permissionProblems_, 1);

  test::XvfbServer replacement;
  ASSERT_TRUE(replacement.running());
  taps_.setDisplay(replacement.display());
  // The next attempt of the back-off, 10 s after the failed one.
  ASSERT_TRUE(waitFor([&] { return monitor_->isTapAlive(); }, 15s));
  ASSERT_TRUE(test::xdotool(replacement.display(), {"key", "b"}));
  EXPECT_TRUE(waitFor([&] { return monitor_->drainCounts().keyboard == 1; }));
}

// A media player keeping the screen on resets the screensaver every few
// seconds; the user is away all the same. Everything here runs on one fake
// clock, ticked once a second as the tracker does.
TEST(InputMonitorScreensaverX11Test, ScreensaverResetsNeitherHoldOffIdleNorLookLikeInputToTheWatchdog) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  const auto other = X11Display::open(server.display());
  ASSERT_TRUE(other);
  test::FakeClock clock;
  test::TestExecutor main(clock);
  MainExecutor::install(&main);
  test::LogWatch watchdog({"InputMonitor watchdog"});
  X11InputTapFactory taps(server.display());
  X11IdleCounter idle(server.display(), clock);
  SerialQueue queue("com.halvora.app.inputmonitor.create");
  InputMonitor monitor({.clock = clock, .createQueue = queue, .taps = taps, .idleCounter = idle});
  int permissionProblems = 0;
  monitor.onPermissionProblem = [&] { ++permissionProblems; };
  monitor.start();
  ASSERT_TRUE(waitFor([&] { return monitor.isTapAlive(); }));
  idle.idleMilliseconds();  // connects its listener

  // The last key press before the user walks away, seen by the tap and by
  // the counter's own listener.
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  ASSERT_TRUE(waitFor([&] { return monitor.drainCounts().keyboard == 1; }));
  ASSERT_TRUE(waitFor([&] { return idle.idleMilliseconds() == 0; }));
  EXPECT_EQ(monitor.filteredIdleSeconds(), 0);

  int idleAt = 0;
  for (int second = 1; second <= 200 && idleAt == 0; ++second) {
    clock.advance(1s);
    if (second % 5 == 0) {
      XResetScreenSaver(other->get());
      XSync(other->get(), False);
    }
    monitor.checkHealth();
    if (monitor.filteredIdleSeconds() >= 180) idleAt = second;
  }
  EXPECT_EQ(idleAt, 180);
  main.runUntilIdle();
  EXPECT_EQ(permissionProblems, 0);
  EXPECT_EQ(watchdog.entries(), std::vector<std::string>{});

  // The user comes back.
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "b"}));
  EXPECT_TRUE(waitFor([&] { return monitor.filteredIdleSeconds() == 0; }));

  monitor.stop();
  queue.sync([] {});
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace halvora
