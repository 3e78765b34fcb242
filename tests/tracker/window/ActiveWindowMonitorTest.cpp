#include "tracker/window/ActiveWindowMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Window = ActiveWindowSource::Window;

WindowSnapshot sample(std::string app, std::optional<std::string> title = std::nullopt,
                      std::optional<std::string> url = std::nullopt, std::optional<std::string> website = std::nullopt) {
  return {std::move(app), std::move(title), std::move(url), std::move(website)};
}

class ScriptedSource final : public ActiveWindowSource {
 public:
  std::optional<Window> frontmost() override {
    ++polls;
    return front;
  }
  std::optional<Window> front;
  int polls = 0;
};

class ScriptedBrowser final : public BrowserUrlProvider {
 public:
  bool automationPermitted(const std::string& identifier) override { return !denied.count(identifier); }
  std::optional<std::string> browserURL(const Window& window) override {
    asked = window;
    auto found = urls.find(window.appName.value_or(""));
    if (found == urls.end()) return std::nullopt;
    return found->second;
  }
  std::set<std::string> denied;
  std::map<std::string, std::string> urls;
  std::optional<Window> asked;  // the window of the last read
};

Window app(std::string name, std::string identifier, std::optional<std::string> title = std::nullopt) {
  return {std::move(name), std::move(identifier), std::move(title), std::nullopt};
}

class ActiveWindowMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(&executor);
    monitor.onPermissionProblem = [this] { ++problems; };
    monitor.onPermissionResolved = [this] { ++resolved; };
  }
  void TearDown() override {
    monitor.stop();
    MainExecutor::install(nullptr);
  }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  ScriptedSource source;
  ScriptedBrowser browser;
  ActiveWindowMonitor monitor{{.clock = clock, .queue = executor, .source = source, .browser = browser}};
  int problems = 0;
  int resolved = 0;
};

const WindowSnapshot empty = sample("");

TEST_F(ActiveWindowMonitorTest, SamplesNameAndTrimmedTitleOncePerSecond) {
  EXPECT_EQ(monitor.snapshot(), empty);
  source.front = app("XTerm", "xterm", "  ~/src — bash \n");
  monitor.start();
  monitor.start();
  executor.runUntilIdle();
  EXPECT_EQ(monitor.snapshot(), sample("XTerm", "~/src — bash"));
  executor.advance(3s);
  EXPECT_EQ(source.polls, 4);  // one timer despite two starts

  struct Case {
    std::string name;
    std::optional<Window> front;
    WindowSnapshot expected;
  };
  const std::vector<Case> cases = {
      {"no class: the instance names it", app("", "gimp"), sample("gimp")},
      {"neither: Unknown App", Window{}, sample("Unknown App")},
      {"blank title is no title", app("Code", "code", " \t\n"), sample("Code")},
      {"nothing in front keeps the sample", std::nullopt, sample("Code")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.front = c.front;
    if (source.front && source.front->appName == "") source.front->appName.reset();
    executor.advance(1s);
    EXPECT_EQ(monitor.snapshot(), c.expected);
  }
  monitor.stop();
  EXPECT_EQ(monitor.snapshot(), empty);
  executor.advance(3s);
  EXPECT_EQ(monitor.snapshot(), empty);
}

TEST_F(ActiveWindowMonitorTest, TabAddressLivesFor120SecondsOfTheSameBrowser) {
  test::LogWatch log({"URL tracking:"});
  browser.urls["Google-chrome"] = " https://user:secret@Example.com/a?q=1 ";
  source.front = app("Google-chrome", "google-chrome", "Example");
  source.front->pid = 4242;
  monitor.start();
  executor.runUntilIdle();
  // The reader is told which window, of which process, to read.
  ASSERT_TRUE(browser.asked);
  EXPECT_EQ(browser.asked->pid, 4242);
  EXPECT_EQ(browser.asked->title, "Example");
  const WindowSnapshot withUrl = sample("Google-chrome", "Example", "https://Example.com/a?q=1", "https://Example.com");
  EXPECT_EQ(monitor.snapshot(), withUrl);
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"INFO URL tracking: active — first tab URL captured "
                                                     "(https://Example.com)"}));

  // The tab cannot be read any more: the address lives on, then expires at
  // 120 s even when no poll runs (nothing in front).
  browser.urls.clear();
  executor.advance(60s);
  EXPECT_EQ(monitor.snapshot(), withUrl);
  source.front.reset();
  executor.advance(59s);
  EXPECT_EQ(monitor.snapshot().url, withUrl.url);
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot(), sample("Google-chrome", "Example"));

  // Away to another application and back: gone until the next read.
  browser.urls["Google-chrome"] = "https://example.com/b";
  source.front = app("Google-chrome", "google-chrome", "Example");
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot().url, "https://example.com/b");
  source.front = app("XTerm", "xterm");
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot(), sample("XTerm"));
  browser.urls.clear();
  source.front = app("Google-chrome", "google-chrome", "Example");
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot(), sample("Google-chrome", "Example"));
  // A page normalisation filters out keeps no stale address either.
  browser.urls["Google-chrome"] = "chrome://settings";
  executor.advance(1s);
  EXPECT_FALSE(monitor.snapshot().url);
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(ActiveWindowMonitorTest, PermissionCallbacksRunOncePerProcess) {
  browser.denied = {"google-chrome", "brave-browser"};
  browser.urls["firefox"] = "https://example.org/";
  source.front = app("Google-chrome", "google-chrome");
  monitor.start();
  executor.runUntilIdle();
  source.front = app("Brave-browser", "brave-browser");
  executor.advance(2s);
  EXPECT_EQ(problems, 1);
  EXPECT_FALSE(monitor.snapshot().url);
  // Firefox's tabs come over the same bus as every browser's: it is asked
  // too, and read only once permitted.
  browser.denied.insert("Navigator");
  source.front = app("firefox", "Navigator");
  executor.advance(2s);
  EXPECT_FALSE(monitor.snapshot().url);
  EXPECT_EQ(resolved, 0);
  browser.denied.erase("Navigator");
  executor.advance(1s);
  EXPECT_EQ(monitor.snapshot().website, "https://example.org");
  EXPECT_EQ(resolved, 1);
  monitor.stop();
  monitor.start();
  executor.advance(2s);
  EXPECT_EQ(problems, 1);
  EXPECT_EQ(resolved, 1);
}

}  // namespace
}  // namespace halvora
