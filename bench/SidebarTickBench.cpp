// The once-a-second clock write with the sidebar on screen: 200 project
// rows, one of them running, repaint included, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OffscreenViews.h"
#include "app/state/AppStateProbe.h"
#include "app/views/sidebar/LeftSidebar.h"
#include "app/views/sidebar/ProjectIconLoader.h"

namespace halvora::test {
namespace {

void clockWriteWithSidebar(benchmark::State& run) {
  OffscreenState views;
  AppState& state = *views.state;
  std::vector<ProjectItem> projects;
  for (int i = 1; i <= 200; ++i) projects.push_back({.id = i, .name = "Project " + std::to_string(i)});
  state.isLoadingProjects.set(false);
  state.projects.set(std::move(projects));
  state.selectedProjectId.set(3);
  AppStateProbe::runTimer(state, 3, 0, 3600);
  ProjectIconLoader icons;
  LeftSidebar sidebar(state, true, views.executor, icons);
  sidebar.resize(466, 800);
  sidebar.show();
  QApplication::processEvents();
  std::int64_t seconds = 3600;
  for (auto _ : run) {
    state.setTodaySeconds(++seconds);
    QApplication::processEvents();
  }
}
BENCHMARK(clockWriteWithSidebar);

}  // namespace
}  // namespace halvora::test
