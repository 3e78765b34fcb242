// The per-second path through the state object and the sidebar's list.
#include <benchmark/benchmark.h>

#include <string>

#include "app/state/AppState.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {
namespace {

struct Harness {
  Harness() {
    MainExecutor::install(&executor);
    fake.sessionTokenReply.always(std::string("12|abc"));
    state = AppState::create(fake.services(), defaults, clock);
    executor.runUntilIdle();
  }
  ~Harness() {
    state.reset();
    executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }
  FakeClock clock;
  TestExecutor executor{clock};
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{executor, clock};
  std::shared_ptr<AppState> state;
};

// One engine tick: the callback, the main-executor hop and the clock update;
// with `writes` every tick also queues and runs a today's-floor write.
void tick(benchmark::State& run, bool writes) {
  Harness h;
  if (writes) h.defaults.set("hlvr.lastActiveDay", "2026-01-15");
  std::int64_t credited = 0;
  for (auto _ : run) {
    credited += writes ? 5 : 1;
    h.fake.onTick(credited, credited);
    h.executor.runUntilIdle();
    if (writes) h.fake.log.clear();
  }
}

void BM_AppStateTick(benchmark::State& run) { tick(run, false); }
void BM_AppStateTickWithFloorWrite(benchmark::State& run) { tick(run, true); }

void BM_AppStateFilteredProjects500(benchmark::State& run) {
  Harness h;
  std::vector<ProjectItem> projects;
  for (int i = 0; i < 500; ++i) projects.push_back(ProjectItem{.id = i, .name = "Client project " + std::to_string(i)});
  h.state->projects.set(projects);
  h.state->projectSearch.set(run.range(0) ? " Project 4 " : "");
  for (auto _ : run) benchmark::DoNotOptimize(h.state->filteredProjects());
}

BENCHMARK(BM_AppStateTick);
BENCHMARK(BM_AppStateTickWithFloorWrite);
BENCHMARK(BM_AppStateFilteredProjects500)->Arg(0)->Arg(1);

}  // namespace
}  // namespace halvora::test
