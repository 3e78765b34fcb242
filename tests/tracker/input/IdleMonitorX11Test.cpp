// The session's idle counter on a real X server: process-wide through
// IdleMonitor, and one X11IdleCounter on a fake clock, which moves only when
// the test says so. xdotool's input goes through XTEST, which the server
// delivers as raw events like a real device's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11IdleCounter.h"
#include "platform/x11/X11InputTap.h"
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

// A fake clock that also counts the reads made off the test's thread: the
// counter's listener reads it once for each event it takes.
class ListenerCountingClock final : public Clock {
 public:
  WallTime now() const override { return fake.now(); }
  Nanos uptime() const override {
    if (std::this_thread::get_id() != testThread_) ++listenerReads;
    return fake.uptime();
  }
  Nanos bootTime() const override { return fake.bootTime(); }

  test::FakeClock fake;
  mutable std::atomic<int> listenerReads{0};

 private:
  const std::thread::id testThread_ = std::this_thread::get_id();
};

// The raw events the server has sent to every client that listens as the
// counter does (all devices, the root window), counted by the test on a
// connection of its own. Each input reaches the counter twice or more (a
// master's copy and a slave's), so seeing its first copy take effect does
// not mean the later ones were taken.
class RawEventWitness {
 public:
  explicit RawEventWitness(std::unique_ptr<X11Display> display) : display_(std::move(display)) {
    Display* raw = display_->get();
    int event = 0;
    int error = 0;
    if (!X11InputTap::hasXInput21(*display_) || !XQueryExtension(raw, "XInputExtension", &opcode_, &event, &error)) {
      return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion}) {
      XISetMask(bits, type);
    }
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    XISelectEvents(raw, DefaultRootWindow(raw), &mask, 1);
    XSync(raw, False);
    listening_ = true;
  }

  bool listening() const { return listening_; }

  // The round trip brings in every event the server sent before it, which
  // includes all input a finished xdotool run made.
  int sentSoFar() {
    Display* raw = display_->get();
    XSync(raw, False);
    while (XPending(raw) > 0) {
      XEvent event;
      XNextEvent(raw, &event);
      if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_) ++sent_;
    }
    return sent_;
  }

 private:
  std::unique_ptr<X11Display> display_;
  int opcode_ = 0;
  int sent_ = 0;
  bool listening_ = false;
};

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
  // Listening before the counter does, so both count the same events.
  RawEventWitness witness(X11Display::open(server.display()));
  ASSERT_TRUE(witness.listening());
  ListenerCountingClock clock;
  X11IdleCounter counter(server.display(), clock);
  counter.idleMilliseconds();  // connects its listener
  // Every copy of the input made so far has been taken, so none of them
  // can move the counter once the clock has moved on.
  const auto settled = [&] {
    const int sent = witness.sentSoFar();
    return waitFor([&] { return clock.listenerReads.load() >= sent; });
  };
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  ASSERT_TRUE(settled());
  ASSERT_EQ(counter.idleMilliseconds(), 0);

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
    clock.fake.advance(60s);
    const int64_t before = counter.idleMilliseconds();
    ASSERT_GE(before, 60000);
    ASSERT_TRUE(c.act());
    // An event the act made, wanted or not, has been taken by now.
    ASSERT_TRUE(settled());
    EXPECT_EQ(counter.idleMilliseconds(), c.resets ? 0 : before);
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
