// Costs of the tracker's tick on the tracker queue: a plain tick, the tick
// that writes the crash checkpoint of a rich span (5 minutes of buckets, 20
// applications, 30 pages), and the tick that cuts a full chunk (10 minute
// buckets) into its grid slices and chain. File work is left out: it runs on
// the I/O queue, whose work is counted and dropped here. The plain tick also
// counts the blocks allocated per tick, apart for the ticks that checkpoint.
// Run: build/bench/halvora_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrackerBenchRig.h"
#include "support/AllocationCeiling.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

class Drop final : public Executor {
 public:
  void async(Work) override { ++posts; }
  TimerHandle asyncAfter(Millis, Work) override { return {}; }
  TimerHandle repeating(Millis, Millis, Work) override { return {}; }
  bool isCurrent() const override { return false; }

  std::uint64_t posts = 0;
};

// The tracker queue run by hand without costs of its own: posted work waits
// for the next advance, and the one repeating timer, the tick, is called in
// place once per advance.
class TickQueue final : public Executor {
 public:
  explicit TickQueue(test::FakeClock& clock) : clock_(clock) {}

  void async(Work work) override { posted_.push_back(std::move(work)); }
  TimerHandle asyncAfter(Millis, Work) override { throw std::logic_error("the tracker queue takes no delayed work"); }
  TimerHandle repeating(Millis, Millis, Work work) override {
    tick_ = std::move(work);
    handle_ = TimerHandle::make();
    return handle_;
  }
  bool isCurrent() const override { return running_; }

  void advance(Nanos by) {
    runPosted();
    clock_.advance(by);
    running_ = true;
    if (tick_ && !handle_.isCancelled()) tick_();
    running_ = false;
    runPosted();
  }

 private:
  void runPosted() {
    running_ = true;
    while (!posted_.empty()) {
      running.swap(posted_);
      for (Work& work : running) work();
      running.clear();
    }
    running_ = false;
  }

  test::FakeClock& clock_;
  std::vector<Work> posted_, running;
  Work tick_;
  TimerHandle handle_;
  bool running_ = false;
};

// The dropped I/O queue and main thread, made before the rig that uses them.
struct Drops {
  Drop io, main;
};

// A tracker whose queue is run by hand, one tick per advance of a second.
struct Bench : Drops, TrackerBenchRig<TickQueue> {
  Bench() : TrackerBenchRig<TickQueue>(Drops::io, Drops::main) {}

  // In front the n-th of 20 applications and 30 pages, and input.
  void prepare(int n) {
    const std::string page = std::to_string(n % 30);
    window.show({.appName = "App " + std::to_string(n % 20),
                 .title = "Page " + page,
                 .url = "https://site.example/page/" + page,
                 .website = "https://site.example"});
    input.addInput(1, 2);
  }
  // One credited second; whether it wrote a checkpoint.
  bool tick() {
    const std::uint64_t before = Drops::io.posts;
    queue.advance(1s);
    return Drops::io.posts != before;
  }
  void restart() {
    tracker->stop();
    tracker->start(12, 345, 0);
    seconds = 0;
  }
  // Credited seconds since the session started.
  int seconds = 0;
};

void BM_TrackerPlainTick(benchmark::State& state) {
  Bench b;
  b.restart();
  std::uint64_t plainTicks = 0, plainBlocks = 0, checkpoints = 0, checkpointBlocks = 0;
  for (auto _ : state) {
    b.prepare(b.seconds);
    const std::uint64_t before = test::AllocationCeiling::blocksOnThisThread();
    const bool checkpointed = b.tick();
    const std::uint64_t blocks = test::AllocationCeiling::blocksOnThisThread() - before;
    if (++b.seconds > 60) {  // past the first minute's new table entries
      (checkpointed ? checkpointBlocks : plainBlocks) += blocks;
      ++(checkpointed ? checkpoints : plainTicks);
    }
    if (b.seconds == 590) {  // stay clear of the cadence flush
      state.PauseTiming();
      b.restart();
      state.ResumeTiming();
    }
  }
  state.counters["allocs_plain_tick"] = plainTicks ? static_cast<double>(plainBlocks) / plainTicks : 0;
  state.counters["allocs_checkpoint_tick"] = checkpoints ? static_cast<double>(checkpointBlocks) / checkpoints : 0;
}
BENCHMARK(BM_TrackerPlainTick);

void BM_TrackerCheckpointTick(benchmark::State& state) {
  Bench b;
  b.restart();
  for (auto _ : state) {
    state.PauseTiming();
    if (b.seconds == 0 || b.seconds >= 585) {
      b.restart();
      while (b.seconds < 300) {
        b.prepare(b.seconds++);
        b.tick();
      }
    }
    // A checkpoint every 5 credited seconds: the ticks before it untimed.
    while ((b.seconds + 1) % 5 != 0) {
      b.prepare(b.seconds++);
      b.tick();
    }
    b.prepare(b.seconds++);
    state.ResumeTiming();
    if (!b.tick()) state.SkipWithError("the tick wrote no checkpoint");
  }
}
BENCHMARK(BM_TrackerCheckpointTick);

void BM_TrackerTickCuttingAFullChunk(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.restart();
    for (int n = 0; n < 599; ++n) {
      b.prepare(n);
      b.tick();
    }
    b.prepare(599);
    state.ResumeTiming();
    b.tick();  // the 600th credited second: ten buckets, one chunk cut
  }
}
BENCHMARK(BM_TrackerTickCuttingAFullChunk)->Iterations(300);

}  // namespace
}  // namespace halvora
