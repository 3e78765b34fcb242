// One screenshot's image work as a capture cycle does it, by stage and whole,
// for a 1920 × 1080 and a 3840 × 2160 display read from Xvfb: the capture,
// the scale to 1920 pixels of width (of a captured picture, and straight
// from the server's pixels as a shot does), the privacy blur at 100 % and
// the WebP encoding at quality 0.7; the whole shot at blur 0 and 100 %. Beside them
// their floors in the same run: a memcpy of the server's 32-bit frame and
// libwebp's own WebPEncodeRGB of the scaled picture at quality 70.
// Run: build/bench/halvora_bench --benchmark_filter=Screenshot
#include <benchmark/benchmark.h>

#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/config/AppConfig.h"
#include "platform/imaging/AreaScaler.h"
#include "platform/imaging/WebpEncoder.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/ScreenPattern.h"
#include "support/XvfbServer.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {
namespace {

constexpr int kWidth = 1920;

// The X server of a display `height` pixels high (16:9), painted once,
// shared by the benchmarks of the run.
test::XvfbServer& screen(int height) {
  static std::map<int, std::unique_ptr<test::XvfbServer>> servers;
  std::unique_ptr<test::XvfbServer>& server = servers[height];
  if (!server) {
    const int width = height * 16 / 9;
    server = std::make_unique<test::XvfbServer>(width, height);
    if (!server->running() || !test::ScreenPattern{width, height}.paint(server->display())) std::abort();
  }
  return *server;
}

// A capture over the display of state.range(0) lines, with its area.
// The first capture makes the shared segment, which later ones reuse.
struct Display {
  explicit Display(int height) : capture({.displayName = screen(height).display()}), area(capture.displays().at(0)) {
    capture.capture(area);
  }
  X11DisplayCapture capture;
  DisplayCapture::Area area;
};

void BM_ScreenshotCapture(benchmark::State& state) {
  Display display(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(display.capture.capture(display.area));
}
BENCHMARK(BM_ScreenshotCapture)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// The capture's floor: the server's frame (32 bits a pixel) copied once.
void BM_ScreenshotMemcpyFrame(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 16 / 9 * state.range(0) * 4;
  std::vector<char> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScreenshotMemcpyFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_ScreenshotScale(benchmark::State& state) {
  Display display(static_cast<int>(state.range(0)));
  const RgbImage frame = display.capture.capture(display.area);
  const AreaScaler::Size size = AreaScaler::fittedSize(frame.width, frame.height, kWidth);
  for (auto _ : state) benchmark::DoNotOptimize(AreaScaler::scale(frame, size.width, size.height));
}
BENCHMARK(BM_ScreenshotScale)->Arg(2160)->Unit(benchmark::kMillisecond);

// Capture and scale in one, as a shot takes a display wider than the
// picture: the scaler reads the server's 32-bit pixels in the shared segment.
void BM_ScreenshotCaptureFitted(benchmark::State& state) {
  Display display(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(display.capture.captureFitted(display.area, kWidth));
}
BENCHMARK(BM_ScreenshotCaptureFitted)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_ScreenshotBlur100(benchmark::State& state) {
  Display display(1080);
  const RgbImage picture = display.capture.capture(display.area);
  for (auto _ : state) {
    state.PauseTiming();
    RgbImage copy = picture;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ScreenshotService::applyPrivacyBlur(std::move(copy), 100));
  }
}
BENCHMARK(BM_ScreenshotBlur100)->Unit(benchmark::kMillisecond);

// state.range(0): display height; state.range(1): blur percent.
void BM_ScreenshotWholeShot(benchmark::State& state) {
  Display display(static_cast<int>(state.range(0)));
  const int percent = static_cast<int>(state.range(1));
  std::size_t bytes = 0;
  for (auto _ : state) {
    RgbImage image = display.capture.captureFitted(display.area, kWidth);
    image = ScreenshotService::applyPrivacyBlur(std::move(image), percent).value();
    auto encoded = WebpEncoder().encode(image, AppConfig::imageQuality);
    bytes = encoded ? encoded->size() : 0;
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotWholeShot)->ArgsProduct({{1080, 2160}, {0, 100}})->Unit(benchmark::kMillisecond);

// The whole shot's floor: libwebp alone on the picture the shot encodes
// (state.range(1) as above).
void BM_ScreenshotLibwebpEncodeRGB(benchmark::State& state) {
  Display display(static_cast<int>(state.range(0)));
  const RgbImage picture = ScreenshotService::applyPrivacyBlur(
      display.capture.captureFitted(display.area, kWidth), static_cast<int>(state.range(1))).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* output = nullptr;
    bytes = WebPEncodeRGB(picture.pixels.data(), picture.width, picture.height, picture.width * 3, 70, &output);
    WebPFree(output);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotLibwebpEncodeRGB)->ArgsProduct({{1080, 2160}, {0, 100}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvora
