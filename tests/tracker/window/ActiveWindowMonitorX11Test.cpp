// The active window monitor over a real X server, with test windows whose
// properties the test writes itself, hostile ones included.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/text/Utf8.h"
#include "platform/x11/X11ActiveWindowSource.h"
#include "platform/x11/X11Display.h"
#include "support/FakeClock.h"
#include "support/TestExecutor.h"
#include "support/XvfbServer.h"
#include "tracker/window/ActiveWindowMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

WindowSnapshot sample(std::string app, std::optional<std::string> title = std::nullopt,
                      std::optional<std::string> url = std::nullopt, std::optional<std::string> website = std::nullopt) {
  return {std::move(app), std::move(title), std::move(url), std::move(website)};
}

// No browser is in front here: a reader that has nothing to read.
class NoBrowser final : public BrowserUrlProvider {
 public:
  bool automationPermitted(const std::string&) override { return true; }
  std::optional<std::string> browserURL(const ActiveWindowSource::Window&) override { return std::nullopt; }
};

class ActiveWindowMonitorX11Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    client_ = X11Display::open(server_.display());
    ASSERT_TRUE(client_);
    MainExecutor::install(&executor_);
    monitor_.start();
  }
  void TearDown() override {
    monitor_.stop();
    MainExecutor::install(nullptr);
  }

  Display* x() { return client_->get(); }
  Atom atom(const char* name) { return XInternAtom(x(), name, False); }

  ::Window makeWindow(const std::string& classes) {
    ::Window window = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 50, 50, 0, 0, 0);
    if (!classes.empty()) setText(window, XA_WM_CLASS, XA_STRING, classes);
    return window;
  }
  void setText(::Window window, Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(x(), window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  void setActive(unsigned long window) {
    XChangeProperty(x(), DefaultRootWindow(x()), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(x(), False);
  }

  // Polls once a (virtual) second until the sample names `app`; the
  // PropertyNotify that refreshes the cache travels over a socket.
  WindowSnapshot pollUntil(const std::string& app) {
    for (int i = 0; i < 100 && monitor_.snapshot().appName != app; ++i) {
      std::this_thread::sleep_for(10ms);
      executor_.advance(1s);
    }
    return monitor_.snapshot();
  }
  // Lets the change arrive, then polls a few times.
  WindowSnapshot pollAfterChange() {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(20ms);
      executor_.advance(1s);
    }
    return monitor_.snapshot();
  }

  test::XvfbServer server_;
  std::unique_ptr<X11Display> client_;
  test::FakeClock clock_;
  test::TestExecutor executor_{clock_};
  X11ActiveWindowSource source_{server_.display()};
  NoBrowser browser_;
  ActiveWindowMonitor monitor_{{.clock = clock_, .queue = executor_, .source = source_, .browser = browser_}};
};

TEST_F(ActiveWindowMonitorX11Test, ReadsClassAndUtf8TitleOfTheActiveWindow) {
  ::Window editor = makeWindow(std::string("gedit\0Gedit\0", 12));
  setText(editor, atom("_NET_WM_NAME"), atom("UTF8_STRING"), "  Überblick — ☃.txt \n");
  setText(editor, XA_WM_NAME, XA_STRING, "fallback");
  ::Window plain = makeWindow(std::string("xterm\0XTerm\0", 12));
  setText(plain, XA_WM_NAME, XA_STRING, "bash");
  const long pid = 4242;
  XChangeProperty(x(), editor, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  setActive(editor);
  EXPECT_EQ(pollUntil("Gedit"), sample("Gedit", "Überblick — ☃.txt"));
  EXPECT_EQ(source_.frontmost()->pid, 4242);
  setActive(plain);
  EXPECT_EQ(pollUntil("XTerm"), sample("XTerm", "bash"));
}

TEST_F(ActiveWindowMonitorX11Test, HostilePropertiesGiveAValidOrThePreviousSample) {
  ::Window good = makeWindow(std::string("good\0Good\0", 10));
  setActive(good);
  ASSERT_EQ(pollUntil("Good").appName, "Good");

  // Invalid UTF-8 in the class and the title; 1 MiB of title.
  ::Window bad = makeWindow(std::string("b\xff\0Bad\xfe\xff\0", 9));
  setText(bad, atom("_NET_WM_NAME"), atom("UTF8_STRING"), std::string(1 << 20, 'x') + "\xff");
  setActive(bad);
  WindowSnapshot got = pollUntil("Bad\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(got.appName, "Bad\xEF\xBF\xBD\xEF\xBF\xBD");
  ASSERT_TRUE(got.title);
  EXPECT_EQ(got.title->size(), 4096u);
  EXPECT_TRUE(Utf8::isValid(*got.title));

  // Wrong type and wrong format: no title. No WM_CLASS: "Unknown App".
  ::Window wrongType = makeWindow("");
  setText(wrongType, atom("_NET_WM_NAME"), XA_STRING, "typed wrongly");
  const long numbers[2] = {1, 2};
  XChangeProperty(x(), wrongType, XA_WM_NAME, XA_STRING, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(numbers), 2);
  setText(wrongType, atom("_NET_WM_PID"), XA_CARDINAL, "4242");
  setActive(wrongType);
  EXPECT_EQ(pollUntil("Unknown App"), sample("Unknown App"));
  EXPECT_EQ(source_.frontmost()->pid, std::nullopt);

  // Active window 0, then one destroyed before the poll: the previous sample.
  setActive(good);
  ASSERT_EQ(pollUntil("Good").appName, "Good");
  setActive(0);
  EXPECT_EQ(pollAfterChange(), sample("Good"));
  ::Window doomed = makeWindow(std::string("doomed\0Doomed\0", 14));
  setActive(doomed);
  XDestroyWindow(x(), doomed);
  XSync(x(), False);
  EXPECT_EQ(pollAfterChange(), sample("Good"));
}

TEST_F(ActiveWindowMonitorX11Test, WithoutAWindowManagerTheFocusedClientIsFront) {
  ::Window client = makeWindow(std::string("app\0App\0", 8));
  setText(client, XA_WM_NAME, XA_STRING, "focused");
  ::Window inner = XCreateSimpleWindow(x(), client, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(x(), client);
  XMapWindow(x(), inner);
  XSync(x(), False);
  XSetInputFocus(x(), inner, RevertToParent, CurrentTime);
  XSync(x(), False);
  EXPECT_EQ(pollUntil("App"), sample("App", "focused"));
}

}  // namespace
}  // namespace halvora
