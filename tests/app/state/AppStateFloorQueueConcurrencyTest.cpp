// The list updates read today's floor and the offline copy on the floor
// queue's own thread, never the main thread, and the answers still reach
// the lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "app/state/AppStateFixture.h"
#include "app/state/AppStateFloorQueueFixture.h"
#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"

namespace halvora::test {
namespace {

using nlohmann::json;

Task<void> thenMark(Task<void> task, bool& done) {
  co_await std::move(task);
  done = true;
}

class AppStateFloorQueueConcurrencyTest : public AppStateFloorQueueFixture {
 protected:
  AppStateFloorQueueConcurrencyTest() {
    state = AppState::create(fake.services(), defaults, clock);
    executor.runUntilIdle();
  }

  // Runs `task` to its end: the main executor pumped here, each round
  // waiting until the floor queue has answered what it was asked.
  void finish(Task<void> task) {
    bool done = false;
    spawn(thenMark(std::move(task), done));
    for (int round = 0; !done && round < 100; ++round) {
      executor.runUntilIdle();
      floorQueue.sync([] {});
    }
    ASSERT_TRUE(done) << "the update never ended";
  }
};

TEST_F(AppStateFloorQueueConcurrencyTest, ListUpdatesTouchTheFloorAndTheCopyOffTheMainThread) {
  const std::string today = "2026-01-15";  // the fake clock's day
  const json projects = json::parse(R"([{"id": 3, "total_work_time": 100,
                                         "tasks": [{"id": 12, "total_work_time": 10}]}])");
  const json tasks = json::parse(R"([{"id": 12, "total_work_time": 10}, {"id": 13}])");
  fake.queuedChunkCountReply.always(2);
  fake.floorTotal = 900;
  fake.floorRows = {.projects = {{"3", 500}}, .tasks = {{"12", 70}}};
  fake.cachedProjects = StoreSeam::CachedProjects{projects.get<StoreSeam::Objects>(), 100, today};
  fake.cachedTasks = tasks.get<StoreSeam::Objects>();
  AppState& s = *state;

  // From the server, then from the copies while the server cannot be reached.
  fake.getProtectedReply.then(json{{"projects", projects}, {"today_times", 300}}.dump());
  fake.getTasksReply.then(json{{"status", "success"}, {"tasks", tasks}}.dump());
  finish(s.loadProjects());
  EXPECT_EQ(s.projectTime(3), 500);
  EXPECT_EQ(s.taskTime(12), 70);
  EXPECT_EQ(s.todaySeconds(), 900);

  s.projects.set({});
  fake.getProtectedReply.thenFailWith(TransportError(TransportError::Kind::Timeout, "timed out"));
  fake.getTasksReply.thenFailWith(TransportError(TransportError::Kind::Timeout, "timed out"));
  finish(s.loadProjects());
  EXPECT_EQ(ids(s.projects()), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{12, 13}));
  EXPECT_EQ(s.taskTime(12), 70);

  for (const char* call : {"readFloorRows", "readFloor(", "saveProjects", "saveTasks", "loadProjects", "loadTasks"}) {
    EXPECT_GT(fake.log.count(call), 0u) << call;
  }
  EXPECT_EQ(fake.diskCallsOnMainThread, std::vector<std::string>{});
}

}  // namespace
}  // namespace halvora::test
