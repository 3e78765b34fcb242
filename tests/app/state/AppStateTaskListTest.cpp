#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/api/APIError.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using nlohmann::json;

class AppStateTaskListTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    state->selectedProjectId.set(3);
    fake.log.clear();
  }
  void load(const std::string& reply) {
    fake.getTasksReply.then(reply);
    spawn(state->loadTasks(3));
    run();
  }
};

TEST_F(AppStateTaskListTest, RowsComeFromThePayloadElseTheRootAndAFailedReplyFallsBackToTheCopy) {
  struct Case {
    std::string reply;
    std::vector<std::int64_t> shown;
    bool fromCopy;
  };
  const Case cases[] = {
      {R"({"status": "success", "data": {"tasks": [{"id": 1}]}})", {1}, false},
      {R"({"status": "success", "tasks": [{"id": 2}]})", {2}, false},
      {R"({"status": "success", "data": {"sections": []}, "tasks": [{"id": 3}]})", {3}, false},
      {R"({"tasks": [{"id": 4}]})", {9}, true},
      {R"({"status": "error", "tasks": [{"id": 5}]})", {9}, true},
      // 60,000 levels in 120 KB: copying the rows would recurse through the
      // stack; refused as unreadable, and the next reply is read again.
      {R"({"status": "success", "tasks": [{"id": 6, "x": )" + std::string(60000, '[') + std::string(60000, ']') + "}]}",
       {9},
       true},
      {"not json", {9}, true},
  };
  fake.cachedTasks = StoreSeam::Objects{json{{"id", 9}}};
  for (const Case& c : cases) {
    state->tasks.set({});
    LogWatch log("loadTasks(3) failed");
    load(c.reply);
    EXPECT_EQ(ids(state->tasks()), c.shown) << c.reply;
    EXPECT_EQ(AppStateProbe::rowsFromOfflineCache(*state), c.fromCopy) << c.reply;
    EXPECT_EQ(log.entries().size(), c.fromCopy ? 1u : 0u) << c.reply;
    EXPECT_FALSE(state->isLoadingTasks());
    if (!c.fromCopy) {
      EXPECT_EQ(fake.savedTasks.back().front()["id"], c.shown.front()) << "the copy is the reply's rows";
    }
  }
  // A top-level array changes nothing and says nothing.
  fake.log.clear();
  LogWatch log("loadTasks");
  load(R"([{"id": 1}])");
  EXPECT_EQ(calls(), (Calls{"getTasks(3, false)"}));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(AppStateTaskListTest, RowsAndSectionsAreReadWithTheirDefaultsAndSectionsKeepTheReplyOrderPerPosition) {
  load(R"({"status": "success", "can_manage_tasks": false, "data": {"can_manage_tasks": true,
      "tasks": [{"id": "7"}, {"id": 7}, {"id": 8.0, "title": "", "name": "named"}, {"id": 8.5},
                {"id": 9, "name": "Nine", "section_id": "20", "created_at": "c", "last_started_at": 5,
                 "my_completed_at": "m", "completed_at": null}],
      "sections": [{"id": 20, "position": 2}, {"id": "21", "position": 1, "name": "B", "hex": "#fff", "stage": "todo"},
                   {"id": 22.9, "position": 1.5}, {"name": "no id"}]}})");
  const auto& tasks = state->tasks();
  ASSERT_EQ(ids(tasks), (std::vector<std::int64_t>{7, 8, 9}));
  EXPECT_EQ(tasks[0].title, "Task 7");
  EXPECT_EQ(tasks[1].title, "") << "an empty title is kept";
  EXPECT_EQ(tasks[2].title, "Nine");
  EXPECT_EQ(tasks[2].sectionId, 20);
  EXPECT_EQ(tasks[2].createdAt, "c");
  EXPECT_EQ(tasks[2].lastStartedAt, std::nullopt);
  EXPECT_EQ(tasks[2].myCompletedAt, "m");
  EXPECT_EQ(tasks[2].completedAt, std::nullopt);
  EXPECT_FALSE(tasks[0].offline);
  EXPECT_TRUE(state->canManageTasks()) << "read from the payload";
  EXPECT_EQ(state->sections(), (std::vector<TaskSection>{
                                   {.id = 21, .name = "B", .position = 1, .hex = "#fff", .stage = "todo"},
                                   {.id = 22, .name = "Section", .position = 1, .hex = "#64748B"},
                                   {.id = 20, .name = "Section", .position = 2, .hex = "#64748B"},
                               }));
}

TEST_F(AppStateTaskListTest, AFilterIsClearedOnlyWhenItsSectionLeftTheBoard) {
  const std::string board = R"({"status": "success", "sections": [{"id": 20}, {"id": 21}]})";
  state->sectionFilter.set(21);
  load(board);
  EXPECT_EQ(state->sectionFilter(), 21);
  state->sectionFilter.set(99);
  load(board);
  EXPECT_EQ(state->sectionFilter(), std::nullopt);
  int writes = 0;
  auto watch = state->sectionFilter.subscribe([&](const auto&) { ++writes; });
  load(board);
  EXPECT_EQ(writes, 1) << "no filter, no write";
}

TEST_F(AppStateTaskListTest, QueuedTasksOfTheProjectLeadTheList) {
  fake.pendingTasks = {PendingTask{.localId = "offline_A", .projectId = 3, .title = "Queued", .createdAt = "x"},
                       PendingTask{.localId = "offline_B", .projectId = 4, .title = "Other", .createdAt = "x"}};
  AppStateProbe::runTimer(*state, 3, 12, 0);
  load(R"({"status": "success", "tasks": [{"id": 5}, {"id": 12}]})");
  const auto& tasks = state->tasks();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].id, PendingTaskQueue::placeholderId("offline_A"));
  EXPECT_TRUE(tasks[0].offline);
  EXPECT_EQ(tasks[0].localId, "offline_A");
  EXPECT_EQ(tasks[0].title, "Queued");
  EXPECT_EQ(tasks[1].id, 12) << "then the running task";
  EXPECT_EQ(ids(AppStateProbe::embeddedTasks(*state)[3]), ids(tasks));
}

TEST_F(AppStateTaskListTest, TheArchivedListLoadsEachTimeItIsSwitchedOn) {
  AppState& s = *state;
  s.selectedProjectId.set(std::nullopt);
  s.setArchivedView(true);
  EXPECT_FALSE(s.showArchivedTasks()) << "no project: nothing";
  s.selectedProjectId.set(3);
  s.canManageTasks.set(true);
  fake.getTasksReply.always(R"({"status": "success", "data": {"tasks": [{"id": 2}, {"id": 1}]}})");
  s.setArchivedView(true);
  run();
  EXPECT_EQ(ids(s.archivedTasks()), (std::vector<std::int64_t>{2, 1})) << "in the reply's order";
  EXPECT_TRUE(s.archivedTasks()[0].archived);
  EXPECT_TRUE(s.canManageTasks()) << "kept without the flag";
  s.setArchivedView(false);
  run();
  EXPECT_EQ(s.archivedTasks().size(), 2u);
  s.setArchivedView(true);
  run();
  EXPECT_EQ(calls(), (Calls{"getTasks(3, true)", "getTasks(3, true)"}));

  const std::exception_ptr failures[] = {
      std::make_exception_ptr(TransportError(TransportError::Kind::Timeout, "timed out")),
      std::make_exception_ptr(APIError::http(500, std::nullopt)),
  };
  for (const auto& failure : failures) {
    fake.getTasksReply.alwaysFail(failure);
    LogWatch log("loadArchivedTasks(3) failed");
    spawn(s.loadArchivedTasks());
    run();
    ASSERT_TRUE(s.banner());
    EXPECT_EQ(s.banner()->title, "Could not load archived tasks");
    EXPECT_EQ(s.banner()->kind, Banner::Kind::error);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(s.archivedTasks().size(), 2u);
    EXPECT_FALSE(s.isLoadingArchivedTasks());
  }
}

}  // namespace
}  // namespace halvora::test
