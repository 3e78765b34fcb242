// The task panel's two hot paths on Qt's offscreen platform: the clock's
// once-a-second write with a running row among many (only its time cell
// repaints), and a full list refresh after the task list was replaced.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "app/state/AppStateProbe.h"
#include "app/views/kit/AppFont.h"
#include "app/views/tasks/RightTaskPanel.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "halvora_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::vector<TaskItem> tasks(int count, int generation) {
  std::vector<TaskItem> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    list.push_back({.id = i,
                    .title = "Task " + std::to_string(i) + " rev " + std::to_string(generation),
                    .createdAt = "2025-03-04T09:15:30Z",
                    .sectionId = 10 + i % 3});
  }
  return list;
}

// A panel on screen over `count` tasks of three sections, task 7 running;
// without `panel` the same state with no view over it.
template <class Body>
void withPanel(benchmark::State& run, int count, Body body, bool panel = true) {
  application();
  FakeClock clock;
  TestExecutor executor{clock};
  MainExecutor::install(&executor);
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{executor, clock};
  auto state = AppState::create(fake.services(), defaults, clock);
  executor.runUntilIdle();
  state->projects.set({ProjectItem{.id = 1, .name = "Website"}});
  state->selectedProjectId.set(1);
  state->sections.set({TaskSection{.id = 10, .name = "To do"}, TaskSection{.id = 11, .name = "Doing"},
                       TaskSection{.id = 12, .name = "Done"}});
  state->tasks.set(tasks(count, 0));
  AppStateProbe::runTimer(*state, 1, 7, 0);
  if (panel) {
    RightTaskPanel view(*state);
    view.resize(560, 720);
    view.show();
    QApplication::processEvents();
    body(run, *state);
  } else {
    body(run, *state);
  }
  state.reset();
  executor.runUntilIdle();
  MainExecutor::install(nullptr);
}

void clockTickWithRunningRow(benchmark::State& run) {
  withPanel(run, static_cast<int>(run.range(0)), [](benchmark::State& loop, AppState& state) {
    std::int64_t seconds = 3600;
    for (auto _ : loop) {
      state.setTodaySeconds(++seconds);
      QApplication::processEvents();
    }
  });
}
BENCHMARK(clockTickWithRunningRow)->Arg(200);

// One refresh after the list was replaced by one of as many tasks, every
// title changed. The new list is made outside the timing: the refresh is
// the state's write and what the panel does with it, up to the repaint.
void replaceList(benchmark::State& run, bool panel) {
  const int count = static_cast<int>(run.range(0));
  const std::vector<TaskItem> lists[] = {tasks(count, 1), tasks(count, 2)};
  withPanel(
      run, count,
      [&lists](benchmark::State& loop, AppState& state) {
        std::size_t generation = 0;
        for (auto _ : loop) {
          loop.PauseTiming();
          std::vector<TaskItem> next = lists[++generation % 2];
          loop.ResumeTiming();
          state.tasks.set(std::move(next));
          QApplication::processEvents();
        }
      },
      panel);
}

void fullListRefresh(benchmark::State& run) { replaceList(run, true); }
// The floor under it: the state's own part of the same write.
void listWriteWithoutPanel(benchmark::State& run) { replaceList(run, false); }
BENCHMARK(fullListRefresh)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(listWriteWithoutPanel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvora::test
