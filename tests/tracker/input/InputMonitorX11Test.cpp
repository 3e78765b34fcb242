// The input monitor over a real X server: xdotool types, clicks and moves
// through XTEST, which the server delivers as raw events like real devices.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11IdleCounter.h"
#include "platform/x11/X11InputTapFactory.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/TestExecutor.h"
#include "support/Xdotool.h"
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

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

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

TEST_F(InputMonitorX11Test, PointerWarpsAreHeldForFiveSecondsThenAccepted) {
  startAndWaitForTap();
  const std::string& display = server_.display();
  ASSERT_TRUE(test::xdotool(display, {"key", "a"}));
  ASSERT_TRUE(waitFor([&] { return monitor_->drainCounts().keyboard == 1; }));
  const auto keyAt = Steady::now();
  EXPECT_LE(monitor_->filteredIdleSeconds(), 1);  // credible: anchored at the key press
  std::this_thread::sleep_for(2s);

  // A warp moves the pointer without a raw event but resets the server's
  // counter: phantom input. Repeated, it keeps the counter at 0.
  const auto firstWarp = Steady::now();
  bool accepted = false;
  for (int i = 0; i < 20 && !accepted; ++i) {
    ASSERT_TRUE(test::xdotool(display, {"mousemove", std::to_string(100 + i % 2 * 50), "100"}));
    const int64_t filtered = monitor_->filteredIdleSeconds();
    const auto sinceWarp = Steady::now() - firstWarp;
    const int64_t sinceKey = std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - keyAt).count();
    EXPECT_LE(monitor_->lastRawOsIdle(), 1);
    if (filtered <= 1) {
      accepted = true;
      EXPECT_GE(sinceWarp, 4900ms) << "a warp was accepted before 5 s of holding";
    } else {
      EXPECT_LT(sinceWarp, 5500ms) << "the hold lasted beyond 5 s";
      EXPECT_GE(filtered, sinceKey - 1);
    }
    std::this_thread::sleep_for(400ms);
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
            "ERROR InputMonitor: CGEvent.tapCreate failed — Accessibility/Input Monitoring not granted? Retrying in 10s");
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

}  // namespace
}  // namespace halvora
