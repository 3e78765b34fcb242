#pragma once

#include <QApplication>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "app/views/sidebar/ProjectIconLoader.h"

namespace halvora::test {

inline ProjectItem project(std::int64_t id, std::string name, std::optional<std::string> bg = std::nullopt,
                           std::optional<std::string> text = std::nullopt,
                           std::optional<std::string> icon = std::nullopt) {
  return ProjectItem{.id = id, .name = std::move(name), .colorBg = std::move(bg), .colorText = std::move(text),
                     .iconURL = std::move(icon)};
}

// A signed-in state object for the sidebar's views, with a picture loader
// and helpers to list projects and run a timer.
class SidebarFixture : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }

  // Runs the state's queued work and the views' refreshes.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      run();
      QApplication::processEvents();
    }
  }
  void list(std::vector<ProjectItem> projects) {
    state->isLoadingProjects.set(false);
    state->projects.set(std::move(projects));
    settle();
  }
  // `count` projects "Project 1"... with ids 1..count and a time each.
  void listMany(int count) {
    std::vector<ProjectItem> projects;
    for (int i = 1; i <= count; ++i) {
      projects.push_back(project(i, "Project " + std::to_string(i)));
      AppStateProbe::projectBaseTimes(*state)[i] = i * 125;
    }
    list(std::move(projects));
  }
  void runTimerOn(std::int64_t projectId, std::int64_t todaySeconds = 3600) {
    state->setTodaySeconds(todaySeconds);
    AppStateProbe::runTimer(*state, projectId, 0, todaySeconds);
    settle();
  }

  ProjectIconLoader icons;
};

}  // namespace halvora::test
