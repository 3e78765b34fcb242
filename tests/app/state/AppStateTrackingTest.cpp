#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/dispatch/Spawn.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

// What every write of isTracking or isIdle tells the reminder and the prompt.
Calls told(bool tracking) {
  return {std::string("updateReminder(") + (tracking ? "true" : "false") + ", false)", "hideIdlePrompt"};
}

Calls concat(Calls head, const Calls& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The engine's stop and the bookkeeping after it: not tracking, not idle.
const Calls stopped = concat(concat({"stop"}, told(false)), told(false));

class AppStateTrackingTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    state->projects.set({ProjectItem{.id = 3, .name = "Apollo"}, ProjectItem{.id = 9, .name = "Zeus"}});
    state->selectedProjectId.set(3);
    state->tasks.set({TaskItem{.id = 12, .title = "Design"}, TaskItem{.id = 7, .title = "Review"}});
    state->setTodaySeconds(500);
    fake.log.clear();
  }
};

TEST_F(AppStateTrackingTest, PlayPicksTheFirstServerTaskElseAPlaceholderElseTellsThereIsNone) {
  struct Case {
    std::vector<std::int64_t> list;
    std::optional<std::int64_t> started;
    Calls calls;
  };
  const Case cases[] = {
      {{-5, 12, 7}, 12, concat(concat({"start(3, 12, 500)"}, told(true)), {"emitPlay(3, 12, Apollo, t12)"})},
      // A placeholder is tracked but never named to the server.
      {{-5, -9}, -5, concat(concat({"start(3, -5, 500)"}, told(true)), {"emitPlay(3, nil, Apollo, t-5)"})},
      {{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    AppState& s = *state;
    std::vector<TaskItem> list;
    for (std::int64_t id : c.list) list.push_back(TaskItem{.id = id, .title = "t" + std::to_string(id)});
    s.tasks.set(list);
    s.selectedTaskId.set(std::nullopt);
    s.toggleTracking();
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(s.selectedTaskId(), c.started);
    EXPECT_EQ(s.isTracking(), c.started.has_value());
    if (c.started) {
      EXPECT_EQ(s.trackingTaskTitle(), "t" + std::to_string(*c.started));
      EXPECT_EQ(s.trackingProjectName(), "Apollo");
      EXPECT_EQ(ids(s.tasks()).front(), *c.started) << "the started task moves to the top";
      s.toggleTracking();
      fake.log.clear();
    } else {
      ASSERT_TRUE(s.banner());
      EXPECT_EQ(s.banner()->title, "No task to track");
      EXPECT_EQ(s.banner()->body,
                "This project has no tasks yet. Add a task first — time is always tracked against a task.");
      EXPECT_EQ(s.banner()->kind, Banner::Kind::info);
    }
  }
}

TEST_F(AppStateTrackingTest, NothingStartsWhileDisabledSuspendedOrWithoutAProject) {
  AppState& s = *state;
  s.trackingEnabled.set(false);
  s.toggleTracking();
  s.trackingEnabled.set(true);
  s.suspended.set(true);
  s.toggleTracking();
  s.suspended.set(false);
  s.selectedProjectId.set(std::nullopt);
  s.toggleTracking();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(s.banner());
  EXPECT_EQ(s.selectedTaskId(), std::nullopt);
}

TEST_F(AppStateTrackingTest, AStopRaisesTheClockToTheEnginesTotalAndFoldsTheRunIntoTheBaseTimes) {
  AppState& s = *state;
  LogWatch log("Tracking");
  s.toggleTracking();
  const std::uint64_t reorders = s.listReorders();
  s.setTodaySeconds(3659);
  fake.stopResult = 3661;
  fake.log.clear();
  s.toggleTracking();
  EXPECT_EQ(calls(), concat(stopped, {"emitPause"}));
  EXPECT_EQ(s.todaySeconds(), 3661);
  EXPECT_EQ(s.projectTime(3), 3661 - 500);
  EXPECT_EQ(s.taskTime(12), 3661 - 500);
  EXPECT_EQ(s.listReorders(), reorders + 1) << "the stop re-sorts once";
  EXPECT_FALSE(s.trackingTaskTitle());
  EXPECT_EQ(log.entries(), (Calls{"INFO Tracking started — project 3, task 12", "INFO Tracking stopped"}));

  fake.stopResult = 10;  // the engine's total below the one shown
  s.toggleTracking();
  s.toggleTracking();
  EXPECT_EQ(s.todaySeconds(), 3661);
  EXPECT_TRUE(s.hasResumeTarget());
  EXPECT_EQ(s.resumeTargetLabel(), "Apollo");
}

TEST_F(AppStateTrackingTest, ARowsPlayButtonPausesItsRunningTaskOrSwitchesToItsOwn) {
  AppState& s = *state;
  AppStateProbe::embeddedTasks(s)[9] = {TaskItem{.id = 4, .title = "Deploy"}};
  s.sections.set({TaskSection{.id = 1, .name = "Todo"}});
  s.sectionFilter.set(1);
  s.toggleTracking();
  fake.log.clear();

  // Same task: a pause, without re-sorting.
  std::uint64_t reorders = s.listReorders();
  s.playPause(3, 12);
  EXPECT_EQ(calls(), concat(stopped, {"emitPause"}));
  EXPECT_EQ(s.listReorders(), reorders);
  EXPECT_EQ(s.selectedTaskId(), 12);

  // Another task of the project while 12 runs: one stop, one start.
  s.toggleTracking();
  fake.log.clear();
  reorders = s.listReorders();
  s.playPause(3, 7);
  EXPECT_EQ(calls(), concat(concat(concat(stopped, {"emitPause", "start(3, 7, 500)"}), told(true)),
                            {"emitPlay(3, 7, Apollo, Review)"}));
  EXPECT_EQ(s.listReorders(), reorders + 1);

  // Another project: its panel starts from what came with the projects.
  s.playPause(9, 4);
  EXPECT_EQ(s.sections(), std::vector<TaskSection>{});
  EXPECT_EQ(s.sectionFilter(), std::nullopt);
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(AppStateProbe::trackingProjectId(s), 9);
  EXPECT_EQ(AppStateProbe::trackingTaskId(s), 4);
  EXPECT_EQ(fake.log.count("getTasks"), 0u) << "the list loads in a task of its own";
  run();
  EXPECT_EQ(fake.log.count("getTasks(9, false)"), 1u);
}

TEST_F(AppStateTrackingTest, APlaceholderRowTheServerHasCreatedActsOnTheRealTask) {
  AppState& s = *state;
  AppStateProbe::resolvedPlaceholders(s)[-5] = 44;
  s.playPause(3, -5);
  EXPECT_EQ(AppStateProbe::trackingTaskId(s), 44);
  EXPECT_EQ(s.selectedTaskId(), 44);
  fake.log.clear();
  s.playPause(3, -5);
  EXPECT_FALSE(s.isTracking()) << "44 runs, so the press pauses it";
}

TEST_F(AppStateTrackingTest, ResumeLastNeedsItsProjectStillListedAndNoTimerRunning) {
  AppState& s = *state;
  s.selectedTaskId.set(7);
  s.toggleTracking();
  s.resumeLast();  // running: nothing
  s.toggleTracking();
  s.selectedProjectId.set(9);
  fake.log.clear();
  s.resumeLast();
  EXPECT_EQ(AppStateProbe::trackingTaskId(s), 7);
  EXPECT_EQ(s.selectedProjectId(), 3);
  s.toggleTracking();
  s.projects.set({ProjectItem{.id = 9, .name = "Zeus"}});
  fake.log.clear();
  s.resumeLast();
  EXPECT_TRUE(calls().empty());
}

TEST_F(AppStateTrackingTest, IdleDecisionsGoToTheEngine) {
  state->resumeFromIdle();
  state->dismissIdle();
  EXPECT_EQ(calls(), (Calls{"resumeFromIdle", "dismissIdle"}));
}

TEST_F(AppStateTrackingTest, LogoutAndSettingsThatTurnTrackingOffStopTheTimerFirst) {
  AppState& s = *state;
  s.toggleTracking();
  fake.getSettingsReply.then(R"({"data": {"tracking_status": 0}})");
  fake.log.clear();
  spawn(s.fetchSettings());
  run();
  EXPECT_EQ(calls(), concat(concat({"getSettings", "setBlurPercent(0)"}, stopped), {"emitPause"}));

  s.trackingEnabled.set(true);
  s.toggleTracking();
  fake.log.clear();
  s.logout();
  run();
  const Calls logout = calls();
  ASSERT_GE(logout.size(), 7u);
  EXPECT_EQ(Calls(logout.begin(), logout.begin() + 7), concat(concat({"clearLoginMarker"}, stopped), {"emitPause"}));
}

}  // namespace
}  // namespace halvora::test
