// Costs of the core's hot paths: a log call as the caller pays it, a log
// entry through to the file, and durable whole-file writes of typical store
// sizes. Run: build/bench/halvora_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/DurableFile.h"
#include "core/log/Log.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

// Points the support folder at a scratch folder for the whole run.
const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "halvora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    return fs::path(pattern);
  }();
  return folder;
}

// What a caller pays: format, escape and queue (the disk work happens on the
// log queue and is waited for outside the timed region).
void BM_LogInfoCaller(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    Log::info("Tracker: tick credited 1s to app Firefox, bucket 12:34");
    if (state.iterations() % 1024 == 0) {
      state.PauseTiming();
      Log::waitForPendingWrites();
      state.ResumeTiming();
    }
  }
  Log::waitForPendingWrites();
}
BENCHMARK(BM_LogInfoCaller);

// An entry all the way to the file (and the system log).
void BM_LogInfoWritten(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    Log::info("Tracker: tick credited 1s to app Firefox, bucket 12:34");
    Log::waitForPendingWrites();
  }
}
BENCHMARK(BM_LogInfoWritten);

// A debug call while diagnostics are off.
void BM_LogDebugOff(benchmark::State& state) {
  scratch();
  Log::setDiagnosticsEnabled(false);
  for (auto _ : state) Log::debug([] { return std::string("never built"); });
}
BENCHMARK(BM_LogDebugOff);

void BM_DurableFileWrite(benchmark::State& state) {
  const std::string content(static_cast<std::size_t>(state.range(0)), 'x');
  const fs::path target = scratch() / "durable" / "store.json";
  for (auto _ : state) {
    if (!DurableFile::write(content, target)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DurableFileWrite)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halvora

BENCHMARK_MAIN();
