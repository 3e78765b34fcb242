// Tab addresses read from real browsers over a real accessibility bus: an
// Xvfb, a private session bus, at-spi2-core's bus launcher, Debian's
// firefox-esr and chromium with fresh profiles, and a loopback page.
#include "tracker/window/AtspiBrowserUrlProvider.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "core/config/AppConfig.h"
#include "platform/desktop/SecretLinkOpener.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11ActiveWindowSource.h"
#include "support/AtspiBusLauncher.h"
#include "support/DbusDaemon.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestBrowser.h"
#include "support/TestExecutor.h"
#include "support/TestHttpServer.h"
#include "support/Xdotool.h"
#include "support/XvfbServer.h"
#include "tracker/engine/TrackerHarness.h"
#include "tracker/window/ActiveWindowMonitor.h"
#include "tracker/window/BrowserUrl.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Kind = test::TestBrowser::Kind;

constexpr const char* kTitle = "Probe page";

class AtspiBrowserUrlProviderIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.running());
    ASSERT_FALSE(session.address().empty());
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    http.handle("GET", "/page", [](const test::TestHttpServer::RecordedRequest&) {
      return test::TestHttpServer::Answer{
          .headers = {{"Content-Type", "text/html; charset=utf-8"}},
          .body = std::string("<html><head><title>") + kTitle +
                  "</title></head><body><p>A page</p><iframe src=\"/inner\"></iframe></body></html>"};
    });
    http.handle("GET", "/inner", [](const test::TestHttpServer::RecordedRequest&) {
      return test::TestHttpServer::Answer{.headers = {{"Content-Type", "text/html"}},
                                          .body = "<html><head><title>Inner</title></head><body>in</body></html>"};
    });
  }

  std::string page() const { return http.url("/page?q=1#frag"); }

  // The browser started, its page's window in front (focused: there is no
  // window manager), as the monitor's source sees it.
  std::optional<ActiveWindowSource::Window> showInFront(const test::TestBrowser& browser) {
    const std::optional<unsigned long> window = browser.waitForWindow(kTitle);
    if (!window) return std::nullopt;
    test::xdotool(xvfb.display(), {"windowfocus", "--sync", std::to_string(*window)});
    X11ActiveWindowSource source(xvfb.display());
    std::optional<ActiveWindowSource::Window> front;
    for (int i = 0; i < 100 && !(front && front->title && front->title->starts_with(kTitle)); ++i) {
      std::this_thread::sleep_for(100ms);
      front = source.frontmost();
    }
    return front;
  }

  // Asks until an address comes (a browser builds its tree when first
  // asked, and a page takes a moment to load).
  static std::optional<std::string> readUntilFound(AtspiBrowserUrlProvider& provider,
                                                   const ActiveWindowSource::Window& window) {
    for (int i = 0; i < 120; ++i) {
      if (auto address = provider.browserURL(window)) return address;
      std::this_thread::sleep_for(500ms);
    }
    return std::nullopt;
  }

  test::XvfbServer xvfb;
  test::TempDir busFolder;
  test::TempDir runtime;
  test::TempDir home;
  test::DbusDaemon session{busFolder.path()};
  test::TestHttpServer http;
};

TEST_F(AtspiBrowserUrlProviderIntegrationTest, ReadsTheAddressOfTheFrontTabOfEachBrowser) {
  test::AtspiBusLauncher bus(session.address(), xvfb.display(), runtime.path(), true);
  ASSERT_TRUE(bus.ready());
  for (const Kind kind : {Kind::firefox, Kind::chromium}) {
    SCOPED_TRACE(test::TestBrowser::name(kind));
    ASSERT_TRUE(std::filesystem::exists(test::TestBrowser::program(kind)))
        << test::TestBrowser::program(kind) << " is missing: scripts/install-deps installs it";
    test::TestBrowser browser(kind, page(), xvfb.display(), session.address(), home.path());
    const std::optional<ActiveWindowSource::Window> front = showInFront(browser);
    ASSERT_TRUE(front) << "no window of the browser came up";
    EXPECT_EQ(front->pid, browser.pid());

    // A read needs no permission asked first.
    AtspiBrowserUrlProvider provider(std::make_unique<AccessibilityBus>(session.address()));
    const std::optional<std::string> address = readUntilFound(provider, *front);
    ASSERT_EQ(address, page());
    EXPECT_TRUE(provider.automationPermitted(test::TestBrowser::name(kind)));
    const auto normalized = BrowserUrl::normalizeURL(*address);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(normalized->first, http.url());
    EXPECT_EQ(normalized->second, page());
  }
}

TEST_F(AtspiBrowserUrlProviderIntegrationTest, WithTheBusOffNothingIsPermittedAndEachBrowserIsLoggedOnce) {
  // No launcher on the bus at all, then one whose switch is off.
  for (const bool launched : {false, true}) {
    SCOPED_TRACE(launched ? "switched off" : "no accessibility bus");
    std::optional<test::AtspiBusLauncher> bus;
    if (launched) {
      bus.emplace(session.address(), xvfb.display(), runtime.path(), false);
      ASSERT_TRUE(bus->ready());
    }
    test::LogWatch log({"URL tracking:"});
    AtspiBrowserUrlProvider provider(std::make_unique<AccessibilityBus>(session.address()));
    EXPECT_FALSE(provider.automationPermitted("firefox-esr"));
    EXPECT_FALSE(provider.automationPermitted("chromium"));
    EXPECT_FALSE(provider.automationPermitted("firefox-esr"));
    const std::string advice =
        "'s tabs yet. Turn on the desktop's accessibility support (for example gsettings set "
        "org.gnome.desktop.interface toolkit-accessibility true), then restart the browser.";
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"WARN URL tracking: Halvora can't read firefox-esr" + advice,
                                                       "WARN URL tracking: Halvora can't read chromium" + advice}));
  }
}

// A browser that stops answering costs each poll the read's limit, gives no
// address, and the poll goes on to whatever comes in front next.
TEST_F(AtspiBrowserUrlProviderIntegrationTest, AHungBrowserGivesNoAddressAndThePollGoesOn) {
  test::AtspiBusLauncher bus(session.address(), xvfb.display(), runtime.path(), true);
  ASSERT_TRUE(bus.ready());
  test::TestBrowser browser(Kind::chromium, page(), xvfb.display(), session.address(), home.path());
  const std::optional<ActiveWindowSource::Window> front = showInFront(browser);
  ASSERT_TRUE(front);
  AtspiBrowserUrlProvider provider(std::make_unique<AccessibilityBus>(session.address()));
  ASSERT_TRUE(provider.automationPermitted("chromium"));
  ASSERT_EQ(readUntilFound(provider, *front), page());

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  MainExecutor::install(&executor);
  X11ActiveWindowSource source(xvfb.display());
  ActiveWindowMonitor monitor{{.clock = clock, .queue = executor, .source = source, .browser = provider}};
  monitor.start();
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot().url, page());

  browser.hang();
  // Not a measure of speed: without its limit a read would wait for
  // libdbus's default of 25 s.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(provider.browserURL(*front));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);

  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_TRUE(display);
  const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
  XClassHint hint{const_cast<char*>("other"), const_cast<char*>("Other")};
  XSetClassHint(display, other, &hint);
  XMapWindow(display, other);
  XSync(display, False);
  test::xdotool(xvfb.display(), {"windowfocus", "--sync", std::to_string(other)});
  for (int i = 0; i < 20 && monitor.snapshot().appName != "Other"; ++i) executor.advance(1s);
  EXPECT_EQ(monitor.snapshot().appName, "Other");
  EXPECT_FALSE(monitor.snapshot().url);
  monitor.stop();
  MainExecutor::install(nullptr);
  XCloseDisplay(display);
  browser.resume();
}

// The dashboard link as the agent opens it: a private page handed to the
// browser, which goes on to the dashboard's sign-in address with the session
// in its query. (No dashboard answers here: the browser shows its error page
// under that address.) The reader polls on its own queue as in the agent and
// the tick takes its samples; what the tick keeps holds the page but never
// its query.
TEST_F(AtspiBrowserUrlProviderIntegrationTest, TheDashboardSignInIsTrackedWithoutItsRequest) {
  // The opener clears pages left in the sandboxes' data under the home
  // folder at its start: this one's, never the machine's.
  const test::ScopedEnv homeFolder("HOME", home.path().string());
  test::AtspiBusLauncher bus(session.address(), xvfb.display(), runtime.path(), true);
  ASSERT_TRUE(bus.ready());
  test::TrackerHarness h;
  MainExecutor::install(&h.executor);
  X11ActiveWindowSource source(xvfb.display());
  AtspiBrowserUrlProvider provider(std::make_unique<AccessibilityBus>(session.address()));
  SerialQueue polls("test.activewindow");
  ActiveWindowMonitor monitor{{.clock = Clock::system(), .queue = polls, .source = source, .browser = provider}};
  h.frontWindow = &monitor;
  h.build();

  const std::string token = "bm9pc3NlcyBpbmdpcy1kZW5nb3M";
  std::optional<test::TestBrowser> browser;
  // Its own timers: the page's removal is no work of the tracker's.
  test::FakeClock linkClock;
  test::TestExecutor linkTimers{linkClock};
  SecretLinkOpener links({.main = linkTimers,
                          .work = linkTimers,
                          .folder = home.path() / "links",
                          .opener =
                              [&](const std::filesystem::path& page) {
                                browser.emplace(Kind::firefox, page.string(), xvfb.display(), session.address(),
                                                home.path());
                                return true;
                              },
                          .browser = [] { return std::optional<SandboxedBrowser>(); }});
  bool opened = false;
  links.open(AppConfig::dashboardAuthURL() + "?request=" + token, [&](bool done, std::error_code) { opened = done; });
  linkTimers.runUntilIdle();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(browser);
  // Its main window, the first one with a title.
  const std::optional<unsigned long> window = browser->waitForWindow(".");
  ASSERT_TRUE(window) << "no window of the browser came up";
  test::xdotool(xvfb.display(), {"windowfocus", "--sync", std::to_string(*window)});

  h.tracker->start(12, 345, 0);
  h.pump();
  for (int second = 0; second < 120 && monitor.snapshot().website != AppConfig::dashboardBaseURL(); ++second) {
    std::this_thread::sleep_for(1s);
    h.activeSecond();
  }
  ASSERT_EQ(monitor.snapshot().website, AppConfig::dashboardBaseURL()) << "the sign-in page was never read";
  for (int second = 0; second < 5; ++second) {
    std::this_thread::sleep_for(1s);
    h.activeSecond();
  }
  // Nothing the tick wrote, the checkpoint and then the outbox, holds the
  // request.
  const auto expectNoRequestWritten = [&] {
    for (const auto& file : std::filesystem::recursive_directory_iterator(h.support.path())) {
      if (!file.is_regular_file()) continue;
      std::ifstream in(file.path());
      const std::string contents{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(contents.find("request="), std::string::npos) << file.path();
      EXPECT_EQ(contents.find(token), std::string::npos) << file.path();
    }
  };
  ASSERT_TRUE(h.hasCheckpoint());
  expectNoRequestWritten();
  h.tracker->stop();
  h.pump();
  expectNoRequestWritten();

  const std::vector<TrackPayload> chunks = h.queued();
  ASSERT_EQ(chunks.size(), 1u);
  std::vector<std::string> pages;
  for (const TrackUrl& page : chunks[0].urls.value_or(std::vector<TrackUrl>{})) pages.push_back(page.url);
  EXPECT_EQ(pages, std::vector<std::string>{AppConfig::dashboardAuthURL()});
  h.tracker.reset();
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace halvora
