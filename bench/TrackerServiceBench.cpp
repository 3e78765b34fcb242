// Costs of the tracker's tick on the tracker queue: a plain tick, and the
// tick that cuts a full chunk (10 minute buckets, 20 applications, 30
// pages) into its grid slices and chain. File work is left out: it runs on
// the I/O queue, which is dropped here. Run: build/bench/halvora_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "TrackerBenchRig.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

class Drop final : public Executor {
 public:
  void async(Work) override {}
  TimerHandle asyncAfter(Millis, Work) override { return {}; }
  TimerHandle repeating(Millis, Millis, Work) override { return {}; }
  bool isCurrent() const override { return false; }
};

// The dropped I/O queue and main thread, made before the rig that uses them.
struct Drops {
  Drop io, main;
};

// A tracker whose queue is run by hand, one tick per advance of a second.
struct Bench : Drops, TrackerBenchRig {
  Bench() : TrackerBenchRig(Drops::io, Drops::main) {}

  // One credited second with input, in front the n-th of 20 applications
  // and 30 pages.
  void tick(int n) {
    const std::string page = std::to_string(n % 30);
    window.show({.appName = "App " + std::to_string(n % 20),
                 .title = "Page " + page,
                 .url = "https://site.example/page/" + page,
                 .website = "https://site.example"});
    input.addInput(1, 2);
    queue.advance(1s);
  }
};

void BM_TrackerPlainTick(benchmark::State& state) {
  Bench b;
  b.tracker->start(12, 345, 0);
  int n = 0;
  for (auto _ : state) {
    b.tick(n++);
    if (n % 590 == 0) {  // stay clear of the cadence flush
      state.PauseTiming();
      b.tracker->stop();
      b.tracker->start(12, 345, 0);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TrackerPlainTick);

void BM_TrackerTickCuttingAFullChunk(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.tracker->stop();
    b.tracker->start(12, 345, 0);
    for (int n = 0; n < 599; ++n) b.tick(n);
    state.ResumeTiming();
    b.tick(599);  // the 600th credited second: ten buckets, one chunk cut
  }
}
BENCHMARK(BM_TrackerTickCuttingAFullChunk)->Iterations(300);

}  // namespace
}  // namespace halvora
