#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"
#include "support/Deferred.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

const TaskSection todo{.id = 1, .name = "Todo", .position = 0, .hex = "#111111", .stage = "todo"};
const TaskSection doing{.id = 2, .name = "Doing", .position = 1, .hex = "#222222", .stage = "progress"};

class AppStateTaskActionsTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    reset();
  }
  // Project 3 shown with task 12 (in "Todo", done by me when `mine`) and
  // the archived task 20.
  void reset(bool mine = false) {
    AppState& s = *state;
    s.selectedProjectId.set(3);
    s.canManageTasks.set(true);
    s.sections.set({todo, doing});
    s.tasks.set({TaskItem{.id = 12,
                          .title = "Design",
                          .myCompletedAt = mine ? std::optional<std::string>("2026-01-01T00:00:00Z") : std::nullopt,
                          .sectionId = 1}});
    s.archivedTasks.set({TaskItem{.id = 20, .title = "Old", .archived = true}});
    fake.getTasksReply.always(R"({"status": "success", "sections": [{"id": 1}, {"id": 2}],
                                  "tasks": [{"id": 12, "title": "Design", "section_id": 1}]})");
  }
  void act(Task<void> action) {
    spawn(std::move(action));
    run();
  }
  TaskItem task12() { return state->tasks().at(0); }
};

TEST_F(AppStateTaskActionsTest, EachActionConfirmsOrRollsBackWithTheServersReasonOrItsOwnText) {
  struct Action {
    const char* name;
    bool mine;
    std::function<Task<void>(AppState&, TaskItem)> run;
    ScriptedReply<std::string>* reply;
    // What the list shows of the change: "changed" or "as before".
    std::function<bool(AppState&)> changed;
    std::string accepted, refusedWithout, unreadable, failed, logLine;
  };
  const Action actions[] = {
      {"archive", false, [](AppState& s, TaskItem t) { return s.archiveTask(t); }, &fake.archiveTaskReply,
       [](AppState& s) { return s.tasks().empty(); }, "Task archived", "Could not archive the task",
       "Could not archive the task", "Could not archive the task", "archiveTask(12, true) failed: "},
      {"restore", false,
       [](AppState& s, TaskItem) { return s.unarchiveTask(TaskItem{.id = 20, .title = "Old", .archived = true}); },
       &fake.archiveTaskReply, [](AppState& s) { return s.archivedTasks().empty(); }, "Task restored",
       "Could not restore the task", "Could not restore the task", "Could not restore the task",
       "archiveTask(20, false) failed: "},
      {"complete", false, [](AppState& s, TaskItem t) { return s.completeTask(t, true); }, &fake.completeTaskReply,
       [](AppState& s) { return s.tasks().at(0).myCompletedAt.has_value(); }, "Task completed",
       "The server did not accept the change.", "Unexpected response from the server.", "Could not complete the task",
       "completeTask(12, true) failed: "},
      {"reopen", true, [](AppState& s, TaskItem t) { return s.completeTask(t, false); }, &fake.completeTaskReply,
       [](AppState& s) { return !s.tasks().at(0).myCompletedAt.has_value(); }, "Task reopened",
       "The server did not accept the change.", "Unexpected response from the server.", "Could not reopen the task",
       "completeTask(12, false) failed: "},
      {"move", false, [](AppState& s, TaskItem t) { return s.moveTask(t, doing); }, &fake.moveTaskReply,
       [](AppState& s) { return s.tasks().at(0).sectionId == 2; }, "Moved to Doing",
       "The server did not accept the change.", "Unexpected response from the server.", "Could not move the task",
       "moveTask(12, 2) failed: "},
  };
  enum class Reply { success, reason, plainText, emptyArray, notJson, transport };
  for (const Action& a : actions) {
    for (Reply r : {Reply::success, Reply::reason, Reply::plainText, Reply::emptyArray, Reply::notJson,
                    Reply::transport}) {
      reset(a.mine);
      Deferred<std::string> held;
      a.reply->thenWait(held);
      spawn(a.run(*state, task12()));
      run();
      // The change shows before the server answers.
      const bool changedBeforeReply = a.changed(*state);
      const std::string label = std::string(a.name) + " " + std::to_string(static_cast<int>(r));
      LogWatch log(a.logLine);
      std::string banner = a.refusedWithout;
      switch (r) {
        case Reply::success:
          held.resolve(R"({"status": "success"})");
          banner = a.accepted;
          break;
        case Reply::reason:
          held.resolve(R"({"status": "error", "message": {"error": ["Locked by the owner", "second"]}})");
          banner = "Locked by the owner";
          break;
        case Reply::plainText:
          held.resolve(R"({"status": "error", "message": "Locked"})");
          break;
        case Reply::emptyArray:
          held.resolve(R"({"status": "error", "message": {"error": []}})");
          break;
        case Reply::notJson:
          held.resolve("<html>");
          banner = a.unreadable;
          break;
        case Reply::transport:
          held.failWith(TransportError(TransportError::Kind::Timeout, "timed out"));
          banner = a.failed;
          break;
      }
      run();
      EXPECT_TRUE(changedBeforeReply) << label;
      EXPECT_EQ(a.changed(*state), r == Reply::success) << label;
      ASSERT_TRUE(state->banner()) << label;
      EXPECT_EQ(state->banner()->title, banner) << label;
      EXPECT_EQ(state->banner()->body, "");
      EXPECT_EQ(state->banner()->kind, r == Reply::success ? Banner::Kind::success : Banner::Kind::error) << label;
      EXPECT_EQ(log.entries().size(), r == Reply::transport ? 1u : 0u) << label;
    }
  }
}

TEST_F(AppStateTaskActionsTest, ACompletionTellsWhosePartIsDoneAndKeepsOrClearsTheTimes) {
  struct Case {
    std::string data;
    std::string banner;
    bool mine, all;
  };
  const Case cases[] = {
      {R"({"mine_completed": true, "completed": false, "total": 3, "done": 1})", "Your part is done (1/3)", true,
       false},
      {R"({"mine_completed": "1", "completed": 0, "total": "3", "done": 2.0})", "Your part is done (2/3)", true, false},
      {R"({"mine_completed": true, "completed": false, "total": 1, "done": 1})", "Task completed", true, false},
      {R"({"mine_completed": "TRUE", "completed": "true", "total": 3, "done": 3})", "Task completed", true, true},
      {R"({"mine_completed": 0, "total": 2})", "Your part is done (0/2)", false, false},
      {R"({})", "Task completed", true, false},
      {R"("not an object")", "Task completed", true, false},
  };
  for (const Case& c : cases) {
    reset();
    fake.completeTaskReply.then(R"({"status": "success", "data": )" + c.data + "}");
    act(state->completeTask(task12(), true));
    EXPECT_EQ(state->banner()->title, c.banner) << c.data;
    EXPECT_EQ(task12().myCompletedAt.has_value(), c.mine) << c.data;
    EXPECT_EQ(task12().completedAt.has_value(), c.all) << c.data;
    if (c.mine) {
      EXPECT_EQ(task12().myCompletedAt, "2026-01-15T10:00:00Z");
    }
  }
}

TEST_F(AppStateTaskActionsTest, TrackedTasksStopForArchiveAndCompletionButNotForReopening) {
  AppState& s = *state;
  s.selectedTaskId.set(12);
  s.toggleTracking();
  fake.archiveTaskReply.then(R"({"status": "error"})");
  act(s.archiveTask(task12()));
  EXPECT_FALSE(s.isTracking()) << "stopped, and a refusal does not restart it";
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{12})) << "the task is back";
  EXPECT_EQ(s.selectedTaskId(), std::nullopt) << "archiving the selected task cleared it";

  reset(true);
  s.selectedTaskId.set(12);
  s.toggleTracking();
  fake.completeTaskReply.then(R"({"status": "success"})");
  act(s.completeTask(task12(), false));
  EXPECT_TRUE(s.isTracking());
  act(s.completeTask(task12(), true));
  EXPECT_FALSE(s.isTracking());
}

TEST_F(AppStateTaskActionsTest, ActionsThatDoNotApplySendNothing) {
  AppState& s = *state;
  const TaskItem placeholder{.id = -5, .title = "Queued", .offline = true};
  act(s.archiveTask(placeholder));
  act(s.completeTask(placeholder, true));
  act(s.moveTask(placeholder, doing));
  act(s.completeTask(TaskItem{.id = 20, .archived = true}, true));
  act(s.moveTask(task12(), todo));
  act(s.moveTask(TaskItem{.id = 12}, todo));  // no section: the first one, which is the target
  s.canManageTasks.set(false);
  act(s.archiveTask(task12()));
  act(s.unarchiveTask(TaskItem{.id = 20}));
  EXPECT_TRUE(calls().empty());
}

TEST_F(AppStateTaskActionsTest, ARefusedMovePutsBackNoSectionAndARestoreReloadsTheActiveList) {
  AppState& s = *state;
  s.tasks.set({TaskItem{.id = 12, .title = "Design"}});
  s.sections.set({});
  fake.moveTaskReply.then(R"({"status": "error"})");
  act(s.moveTask(task12(), doing));
  EXPECT_EQ(task12().sectionId, std::nullopt);

  fake.archiveTaskReply.then(R"({"status": "success"})");
  fake.log.clear();
  act(s.unarchiveTask(TaskItem{.id = 20}));
  EXPECT_EQ(calls().at(1), "getTasks(3, false)");
}

TEST_F(AppStateTaskActionsTest, AutoProgressAsksOnceThenFollowsTheRememberedAnswerPerUser) {
  AppState& s = *state;
  const auto startTask12 = [&] {
    s.selectedTaskId.set(12);
    s.toggleTracking();
    s.maybeAutoProgress(task12());
    run();
  };
  startTask12();
  ASSERT_TRUE(s.autoMovePrompt());
  EXPECT_EQ(*s.autoMovePrompt(), (AutoMovePrompt{.taskId = 12, .taskTitle = "Design", .section = doing}));
  fake.moveTaskReply.always(R"({"status": "success"})");
  s.answerAutoMove(true, true);
  run();
  EXPECT_EQ(defaults.stringValue("halv-auto-progress:7"), "always");
  EXPECT_EQ(fake.log.count("moveTask(12, 2)"), 1u);

  s.toggleTracking();
  reset();
  startTask12();
  EXPECT_FALSE(s.autoMovePrompt()) << "moved without asking";
  EXPECT_EQ(fake.log.count("moveTask(12, 2)"), 2u);

  defaults.set("halv-auto-progress:7", "never");
  s.toggleTracking();
  reset();
  startTask12();
  EXPECT_FALSE(s.autoMovePrompt());
  EXPECT_EQ(fake.log.count("moveTask(12, 2)"), 2u);

  // Another user has not answered yet; without a user nothing is asked.
  fake.currentUserId = 8;
  s.toggleTracking();
  startTask12();
  ASSERT_TRUE(s.autoMovePrompt());
  s.answerAutoMove(false, true);
  EXPECT_EQ(defaults.stringValue("halv-auto-progress:8"), "never");
  fake.currentUserId = std::nullopt;
  s.toggleTracking();
  startTask12();
  EXPECT_FALSE(s.autoMovePrompt());
}

TEST_F(AppStateTaskActionsTest, NoPromptWithoutATodoTaskAProgressSectionOrTheTaskRunning) {
  AppState& s = *state;
  s.maybeAutoProgress(task12());  // not running
  s.selectedTaskId.set(12);
  s.toggleTracking();
  for (const char* stage : {"Todo", "progress", ""}) {
    s.sections.set({TaskSection{.id = 1, .name = "A", .stage = stage}, doing});
    s.maybeAutoProgress(task12());
  }
  s.sections.set({todo, TaskSection{.id = 2, .name = "B", .stage = "Progress"}});
  s.maybeAutoProgress(task12());
  EXPECT_FALSE(s.autoMovePrompt());

  // An answer after the task left the list only stores the choice.
  s.sections.set({todo, doing});
  s.maybeAutoProgress(task12());
  s.tasks.set({});
  fake.log.clear();
  s.answerAutoMove(true, true);
  run();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(defaults.stringValue("halv-auto-progress:7"), "always");
}

}  // namespace
}  // namespace halvora::test
