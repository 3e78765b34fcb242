// One read of a browser's front tab over the accessibility bus, as the
// active window monitor makes it once a second while the browser is in
// front: one browser window open on a private Xvfb, session bus and
// at-spi2-core bus, showing a loopback page. The first read, which walks
// the window's tree, is reported apart as first_read_ms; median_ms is the
// median of the reads after it. A fixed count of iterations, so the browser
// starts once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/x11/X11ActiveWindowSource.h"
#include "support/AtspiBusLauncher.h"
#include "support/DbusDaemon.h"
#include "support/TempDir.h"
#include "support/TestBrowser.h"
#include "support/TestHttpServer.h"
#include "support/Xdotool.h"
#include "support/XvfbServer.h"
#include "tracker/window/AtspiBrowserUrlProvider.h"

namespace halvora {
namespace {

void BM_FrontTabRead(benchmark::State& state, test::TestBrowser::Kind kind) {
  test::XvfbServer xvfb;
  test::TempDir busFolder, runtime, home;
  test::DbusDaemon session(busFolder.path());
  test::AtspiBusLauncher bus(session.address(), xvfb.display(), runtime.path(), true);
  if (!xvfb.running() || !bus.ready()) {
    state.SkipWithError("no Xvfb or accessibility bus");
    return;
  }
  test::TestHttpServer http;
  http.handle("GET", "/page", [](const test::TestHttpServer::RecordedRequest&) {
    return test::TestHttpServer::Answer{.headers = {{"Content-Type", "text/html"}},
                                        .body = "<html><head><title>Probe page</title></head><body>A page</body></html>"};
  });
  test::TestBrowser browser(kind, http.url("/page?q=1#frag"), xvfb.display(), session.address(), home.path());
  const std::optional<unsigned long> window = browser.waitForWindow("Probe page");
  if (!window) {
    state.SkipWithError("the browser showed no window");
    return;
  }
  test::xdotool(xvfb.display(), {"windowfocus", "--sync", std::to_string(*window)});
  // The window as the monitor's poll sees it: its title and process.
  X11ActiveWindowSource source(xvfb.display());
  std::optional<ActiveWindowSource::Window> front;
  for (int i = 0; i < 100 && !(front && front->title && front->title->starts_with("Probe page")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    front = source.frontmost();
  }
  if (!front) {
    state.SkipWithError("the browser's window is not in front");
    return;
  }
  AtspiBrowserUrlProvider provider(std::make_unique<AccessibilityBus>(session.address()));
  const auto begun = std::chrono::steady_clock::now();
  std::optional<std::string> address;
  for (int i = 0; i < 120 && !address; ++i) {
    address = provider.browserURL(*front);
    if (!address) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!address) {
    state.SkipWithError("no address was read");
    return;
  }
  state.counters["first_read_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
  std::vector<double> readsMs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(provider.browserURL(*front));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    readsMs.push_back(took.count() * 1000);
  }
  std::sort(readsMs.begin(), readsMs.end());
  state.counters["median_ms"] = readsMs[readsMs.size() / 2];
}
BENCHMARK_CAPTURE(BM_FrontTabRead, firefox, test::TestBrowser::Kind::firefox)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_FrontTabRead, chromium, test::TestBrowser::Kind::chromium)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);

}  // namespace
}  // namespace halvora
