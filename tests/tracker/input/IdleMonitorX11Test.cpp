// The session's idle counter on a real X server: process-wide through
// IdleMonitor, and one X11IdleCounter on a fake clock, which moves only when
// the test says so. xdotool's input goes through XTEST, which the server
// delivers as raw events like a real device's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11IdleCounter.h"
#include "support/FakeClock.h"
#include "support/ScopedEnv.h"
#include "support/Xdotool.h"
#include "support/WaitFor.h"
#include "support/XvfbServer.h"
#include "tracker/input/IdleMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

using test::waitFor;

// What `xset s reset` and a media player keeping the screen on send.
void resetScreenSaver(const X11Display& display) {
  XResetScreenSaver(display.get());
  XSync(display.get(), False);
}

TEST(IdleMonitorX11Test, SystemIdleSecondsGrowsWithoutInputAndResetsOnInput) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  // The process-wide counter reads $DISPLAY when it first connects.
  test::ScopedEnv display("DISPLAY", server.display());
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  EXPECT_TRUE(waitFor([] { return IdleMonitor::systemIdleSeconds() == 0; }));
  std::this_thread::sleep_for(2100ms);
  EXPECT_GE(IdleMonitor::systemIdleSeconds(), 2);
  ASSERT_TRUE(test::xdotool(server.display(), {"mousemove_relative", "5", "5"}));
  EXPECT_TRUE(waitFor([] { return IdleMonitor::systemIdleSeconds() == 0; }));
}

TEST(IdleMonitorX11Test, OnlyKeyboardPointerAndWheelInputResetsTheCounter) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  const auto other = X11Display::open(server.display());
  ASSERT_TRUE(other);
  test::FakeClock clock;
  X11IdleCounter counter(server.display(), clock);
  counter.idleMilliseconds();  // connects its listener
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  ASSERT_TRUE(waitFor([&] { return counter.idleMilliseconds() == 0; }));

  struct Case {
    const char* what;
    std::function<bool()> act;
    bool resets;
  };
  const auto xdo = [&](std::vector<std::string> arguments) {
    return [&, arguments] { return test::xdotool(server.display(), arguments); };
  };
  const std::vector<Case> cases = {
      {"screensaver reset", [&] { resetScreenSaver(*other); return true; }, false},
      {"key press", xdo({"key", "b"}), true},
      {"button click", xdo({"click", "1"}), true},
      {"wheel step", xdo({"click", "5"}), true},
      {"pointer move", xdo({"mousemove_relative", "7", "3"}), true},
      {"screensaver reset, again", [&] { resetScreenSaver(*other); return true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.advance(60s);
    const int64_t before = counter.idleMilliseconds();
    ASSERT_GE(before, 60000);
    ASSERT_TRUE(c.act());
    if (c.resets) {
      EXPECT_TRUE(waitFor([&] { return counter.idleMilliseconds() == 0; }));
    } else {
      // Time for an event that should not come.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(counter.idleMilliseconds(), before);
    }
  }
}

TEST(IdleMonitorX11Test, CounterKeepsCountingWhileItsServerIsGoneAndTakesInputOnTheNextOne) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  std::optional<test::ScopedEnv> display;
  display.emplace("DISPLAY", server.display());
  test::FakeClock clock;
  X11IdleCounter counter({}, clock);
  counter.idleMilliseconds();  // connects its listener
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  ASSERT_TRUE(waitFor([&] { return counter.idleMilliseconds() == 0; }));
  server.stop();
  clock.advance(300ms);
  EXPECT_EQ(counter.idleMilliseconds(), 300);
  clock.advance(60s);
  EXPECT_EQ(counter.idleMilliseconds(), 60300);

  // Input on a new server before the counter's next read is not lost.
  test::XvfbServer replacement;
  ASSERT_TRUE(replacement.running());
  display.reset();
  display.emplace("DISPLAY", replacement.display());
  ASSERT_TRUE(test::xdotool(replacement.display(), {"key", "b"}));
  EXPECT_LT(counter.idleMilliseconds(), 10000);
}

}  // namespace
}  // namespace halvora
