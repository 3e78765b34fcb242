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

// One second of the sidebar and the task panel while a timer runs: every
// project row asks its live time and whether it runs, every task row its
// live time.
void BM_AppStateRowTimes500Projects200Tasks(benchmark::State& run) {
  Harness h;
  AppState& s = *h.state;
  std::vector<ProjectItem> projects;
  for (int i = 0; i < 500; ++i) projects.push_back(ProjectItem{.id = i, .name = "Project " + std::to_string(i)});
  std::vector<TaskItem> tasks;
  for (int i = 0; i < 200; ++i) tasks.push_back(TaskItem{.id = 1000 + i, .title = "Task " + std::to_string(i)});
  s.projects.set(projects);
  s.tasks.set(tasks);
  s.selectedProjectId.set(250);
  s.selectedTaskId.set(1100);
  s.setTodaySeconds(3600);
  s.toggleTracking();  // running: every row adds the running part
  s.setTodaySeconds(7200);
  for (auto _ : run) {
    std::int64_t sum = 0;
    for (const ProjectItem& project : s.projects()) {
      sum += s.projectTime(project.id) + (s.isProjectRunning(project.id) ? 1 : 0);
    }
    for (const TaskItem& task : s.tasks()) sum += s.taskTime(task.id);
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_AppStateTick);
BENCHMARK(BM_AppStateTickWithFloorWrite);
BENCHMARK(BM_AppStateFilteredProjects500)->Arg(0)->Arg(1);
BENCHMARK(BM_AppStateRowTimes500Projects200Tasks);

}  // namespace
}  // namespace halvora::test
