#pragma once

#include <QApplication>
#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"

namespace halvora::test {

// A signed-in state with project 1 selected, three board sections and a
// few tasks; Qt's queued refreshes run with pump().
class TaskPanelFixture : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    state->projects.set({ProjectItem{.id = 1, .name = "Website relaunch"}, ProjectItem{.id = 2, .name = "Ops"}});
    state->selectedProjectId.set(1);
    state->sections.set(sections());
    run();
    fake.log.clear();
  }

  static std::vector<TaskSection> sections() {
    return {TaskSection{.id = 10, .name = "To do", .position = 0, .hex = "#64748B", .stage = "todo"},
            TaskSection{.id = 11, .name = "In progress", .position = 1, .hex = "#F59E0B", .stage = "progress"},
            TaskSection{.id = 12, .name = "Done", .position = 2, .hex = "#10B981", .stage = "done"}};
  }
  static TaskItem task(std::int64_t id, std::string title, std::optional<std::int64_t> section = 10) {
    return TaskItem{.id = id, .title = std::move(title), .sectionId = section};
  }
  // Runs the executor and Qt's queued work until both are quiet.
  void pump() {
    for (int i = 0; i < 4; ++i) {
      run();
      QApplication::processEvents();
    }
  }
  void runTimerOn(std::int64_t taskId) { AppStateProbe::runTimer(*state, 1, taskId, 0); }
};

}  // namespace halvora::test
