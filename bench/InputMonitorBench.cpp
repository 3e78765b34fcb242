// The input monitor's two hot paths: the handler, run for every input event
// of the session, and the idle read, run every second by the tick and by the
// screenshot service.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11IdleCounter.h"
#include "platform/x11/X11InputTapFactory.h"
#include "support/FakeClock.h"
#include "support/FakeIdleCounter.h"
#include "support/FakeInputTapFactory.h"
#include "support/TestExecutor.h"
#include "support/XvfbServer.h"
#include "tracker/input/InputMonitor.h"

namespace halvora {
namespace {

// One pointer-move event through the tap's callback and the handler, on the
// real uptime clock (so moves alternate between sampled and spaced out).
void BM_PointerEventThroughHandler(benchmark::State& state) {
  test::FakeClock fakeClock;
  test::TestExecutor queue(fakeClock);
  test::FakeInputTapFactory taps(Clock::system());
  test::FakeIdleCounter idle;
  InputMonitor monitor({.clock = Clock::system(), .createQueue = queue, .taps = taps, .idleCounter = idle});
  monitor.start();
  queue.runUntilIdle();
  double x = 0;
  for (auto _ : state) {
    x += 3;
    taps.deliver({InputEventKind::pointerMove, x, 100});
  }
  benchmark::DoNotOptimize(monitor.drainCounts());
  monitor.stop();
  queue.runUntilIdle();
}
BENCHMARK(BM_PointerEventThroughHandler);

// One filteredIdleSeconds() with a live XInput2 tap and the idle counter of
// a private Xvfb: the filter alone, since the counter's own listener keeps
// the time of the last input and the read asks the server nothing.
void BM_FilteredIdleSecondsOnXvfb(benchmark::State& state) {
  test::XvfbServer server;
  if (!server.running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  SerialQueue queue("com.halvora.app.inputmonitor.create");
  X11InputTapFactory taps(server.display());
  X11IdleCounter idle(server.display());
  InputMonitor monitor({.clock = Clock::system(), .createQueue = queue, .taps = taps, .idleCounter = idle});
  monitor.start();
  for (int i = 0; i < 500 && !monitor.isTapAlive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto _ : state) benchmark::DoNotOptimize(monitor.filteredIdleSeconds());
  monitor.stop();
  queue.sync([] {});
}
BENCHMARK(BM_FilteredIdleSecondsOnXvfb);

}  // namespace
}  // namespace halvora
