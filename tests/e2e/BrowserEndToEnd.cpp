#include "AgentEndToEndTest.h"

#include "support/AtspiBusLauncher.h"
#include "support/TestBrowser.h"
#include "support/TestHttpServer.h"

namespace halvora::e2e {
namespace {

using Kind = test::TestBrowser::Kind;

// With the desktop's accessibility bus on, a page in front in each of
// Debian's browsers reaches the stand-in in the chunk's urls: its address,
// its website and its window's title, under the browser's name from its
// desktop entry.
TEST_F(AgentEndToEndTest, ChunksCarryTheFrontTabOfEachBrowser) {
  test::AtspiBusLauncher accessibility(keyring.busAddress(), xvfb.display(), home / "runtime", true);
  ASSERT_TRUE(accessibility.ready());
  // A server for each browser: a chunk keeps one entry per address, so the
  // same address in both would be credited to the first browser.
  test::TestHttpServer servers[2];
  for (test::TestHttpServer& http : servers)
    http.handle("GET", "/page", [](const test::TestHttpServer::RecordedRequest&) {
      return test::TestHttpServer::Answer{
          .headers = {{"Content-Type", "text/html"}},
          .body = "<html><head><title>Probe page</title></head><body><p>A page</p></body></html>"};
    });
  const auto page = [&](Kind kind) { return servers[static_cast<int>(kind)].url("/page?q=1#frag"); };
  // By the names of their desktop entries.
  const std::pair<Kind, const char*> browsers[] = {{Kind::firefox, "Firefox ESR"},
                                                   {Kind::chromium, "Chromium Web Browser"}};
  startAgent();
  const std::optional<std::string> window = mainWindow();
  ASSERT_TRUE(window) << log();
  // The pages are loaded before tracking starts: a browser takes the focus
  // while it loads, and a page's entry keeps the title first seen with it.
  std::optional<test::TestBrowser> running[2];
  std::optional<unsigned long> shown[2];
  for (const auto& [kind, appName] : browsers) {
    const int at = static_cast<int>(kind);
    running[at].emplace(kind, page(kind), xvfb.display(), keyring.busAddress(), home / test::TestBrowser::name(kind));
    shown[at] = running[at]->waitForWindow("Probe page");
    ASSERT_TRUE(shown[at]) << test::TestBrowser::name(kind) << " showed no window";
  }
  // Without a window manager, raising is what brings a window over the others.
  xdoOk({"windowraise", *window});
  ASSERT_NO_FATAL_FAILURE(signInAndPlaySecondTask(*window));

  for (const auto& [kind, appName] : browsers) {
    const std::string id = std::to_string(*shown[static_cast<int>(kind)]);
    xdoOk({"windowraise", id});
    xdoOk({"windowfocus", "--sync", id});
    ASSERT_TRUE(waitFor([&] { return log().find("URL tracking: active") != std::string::npos; }, 90s)) << log();
    // Time in front of the page, with input so none of it is idle.
    for (int second = 0; second < 15; ++second) {
      test::xdotool(xvfb.display(), {"mousemove_relative", "--", "1", "0"});
      std::this_thread::sleep_for(1s);
    }
    saveScreen(testName() + "-" + test::TestBrowser::name(kind) + ".png");
  }
  xdoOk({"windowraise", *window});
  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  ASSERT_TRUE(waitFor([&] { return countOf(socketEvents(records("socket.jsonl")), "tracker:pause") > 0; }, 30s));
  const std::optional<Wall::time_point> stoppedAt = loggedAt("Tracking stopped");
  ASSERT_TRUE(stoppedAt) << log();
  ASSERT_TRUE(deliveredThrough(*stoppedAt)) << log();

  const auto urlsOf = [&](const char* appName) {
    std::vector<json> found;
    for (const json& line : projectChunks())
      for (const json& url : line["chunk"].value("urls", json::array()))
        if (url.value("appName", "") == appName) found.push_back(url);
    return found;
  };
  for (const auto& [kind, appName] : browsers) {
    SCOPED_TRACE(appName);
    const std::vector<json> urls = urlsOf(appName);
    ASSERT_FALSE(urls.empty()) << log();
    std::int64_t seconds = 0;
    for (const json& url : urls) {
      EXPECT_EQ(url.value("url", ""), page(kind)) << url;
      EXPECT_EQ(url.value("website", ""), servers[static_cast<int>(kind)].url()) << url;
      EXPECT_TRUE(url.value("title", "").starts_with("Probe page")) << url;
      seconds += url.value("seconds", std::int64_t{0});
    }
    EXPECT_GE(seconds, 10) << "the page was in front for 15 s";
  }
}

}  // namespace
}  // namespace halvora::e2e
