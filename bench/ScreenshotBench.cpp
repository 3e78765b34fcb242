// One screenshot's image work as a capture cycle does it: a 2560 × 1440
// frame read from Xvfb, scaled to 1920 × 1080, blurred (0 % and 100 %) and
// encoded as WebP at quality 0.7; beside it libwebp's own WebPEncodeRGB of
// the same 1920 × 1080 picture at quality 70, the floor of that pipeline.
// Run: build/bench/halvora_bench --benchmark_filter=Screenshot
#include <benchmark/benchmark.h>

#include <webp/encode.h>

#include <cstdlib>
#include <memory>

#include "core/config/AppConfig.h"
#include "platform/imaging/AreaScaler.h"
#include "platform/imaging/WebpEncoder.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/ScreenPattern.h"
#include "support/XvfbServer.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {
namespace {

// The X server, painted once, shared by the benchmarks of the run.
test::XvfbServer& screen() {
  static test::XvfbServer* server = [] {
    auto* s = new test::XvfbServer(2560, 1440);
    if (!s->running() || !test::ScreenPattern{2560, 1440}.paint(s->display())) std::abort();
    return s;
  }();
  return *server;
}

void BM_ScreenshotCaptureScaleBlurEncode(benchmark::State& state) {
  X11DisplayCapture capture({.displayName = screen().display()});
  const DisplayCapture::Area display = capture.displays().at(0);
  const int percent = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    RgbImage image = AreaScaler::fitToWidth(capture.capture(display), 1920);
    image = ScreenshotService::applyPrivacyBlur(std::move(image), percent);
    auto encoded = WebpEncoder().encode(image, AppConfig::imageQuality);
    bytes = encoded ? encoded->size() : 0;
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotCaptureScaleBlurEncode)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ScreenshotLibwebpEncodeRGB(benchmark::State& state) {
  X11DisplayCapture capture({.displayName = screen().display()});
  const RgbImage picture = AreaScaler::fitToWidth(capture.capture(capture.displays().at(0)), 1920);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* output = nullptr;
    bytes = WebPEncodeRGB(picture.pixels.data(), picture.width, picture.height, picture.width * 3, 70, &output);
    WebPFree(output);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotLibwebpEncodeRGB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvora
