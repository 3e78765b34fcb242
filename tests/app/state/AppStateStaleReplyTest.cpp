#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/api/APIError.h"
#include "platform/dispatch/Spawn.h"
#include "support/Deferred.h"

namespace halvora::test {
namespace {

using nlohmann::json;
using AppStateStaleReplyTest = AppStateFixture;

TEST_F(AppStateStaleReplyTest, ASettingsReplyHeldAcrossAForcedLogoutChangesNothingAndEndsTheStart) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  make();
  fake.log.clear();
  fake.forcedLogoutHandler("Session revoked");
  run();
  ASSERT_FALSE(state->isLoggedIn());
  fake.log.clear();
  settings.resolve(R"({"data": {"tracking_status": 0, "suspended": 1, "timezone": "Asia/Tokyo",
                      "user": {"name": "Eve", "idle_time": 60}}})");
  run();
  EXPECT_TRUE(calls().empty()) << "no engine settings, no projects, no socket, no report";
  EXPECT_TRUE(state->trackingEnabled());
  EXPECT_FALSE(state->suspended());
  EXPECT_EQ(state->orgTimezone(), "UTC");
  EXPECT_EQ(defaults.stringValue("hlvr.orgTimezone"), std::nullopt);
  EXPECT_EQ(state->userName(), "Ada");
}

TEST_F(AppStateStaleReplyTest, AForcedLogoutDuringAVoluntaryOneDoesNothingAndItsMessageNeverShows) {
  makeSignedIn();
  Deferred<void> upload;
  fake.syncPendingForLogoutReply.thenWait(upload);
  state->logout();
  run();
  EXPECT_TRUE(state->isLoggingOut());
  fake.onSocketForcedLogout("Banned");
  run();
  upload.resolve();
  run();
  EXPECT_FALSE(state->isLoggedIn());
  EXPECT_FALSE(state->isLoggingOut());
  EXPECT_EQ(state->forcedLogoutMessage(), std::nullopt);
  EXPECT_EQ(fake.log.count("clearLoginMarker"), 1u);
  EXPECT_EQ(fake.log.count("notify(Halvora"), 0u);
}

TEST_F(AppStateStaleReplyTest, ADashboardPingFailingAfterTheSessionWasClearedOpensNothing) {
  makeSignedIn();
  Deferred<std::string> ping;
  fake.getSettingsReply.thenWait(ping);
  state->openDashboard();
  run();
  state->logout();
  run();
  ping.failWith(APIError::http(401, std::nullopt));
  run();
  EXPECT_EQ(fake.log.count("openSecretUrl"), 0u);
}

TEST_F(AppStateStaleReplyTest, ALateLoginReplyAfterAnotherSignInWritesNothing) {
  make();
  Deferred<void> first;
  fake.loginReply.thenWait(first);
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  spawn(state->login("ada@example.com", "pw"));
  spawn(state->login("ada@example.com", "pw"));  // answered at once
  run();
  fake.log.clear();
  first.resolve();
  run();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(state->isBusy());
  EXPECT_TRUE(state->isLoggedIn());
}

TEST_F(AppStateStaleReplyTest, TheServersTotalArrivingAfterALogoutIsDropped) {
  makeSignedIn();
  Deferred<std::int64_t> adopted;
  fake.adoptAuthoritativeTodayReply.thenWait(adopted);
  spawn(fake.onServerToday(900));
  run();
  state->logout();
  run();
  fake.log.clear();
  adopted.resolve(900);
  run();
  EXPECT_EQ(state->todaySeconds(), 0);
  EXPECT_TRUE(calls().empty()) << "no floor rebase for the signed-out user";
}

TEST_F(AppStateStaleReplyTest, AProjectsReplyHeldAcrossAForcedLogoutWritesNeitherTheListNorTheCopy) {
  makeSignedIn();
  Deferred<std::string> reply;
  fake.getProtectedReply.thenWait(reply);
  spawn(state->loadProjects());
  run();
  EXPECT_TRUE(state->isLoadingProjects());
  fake.forcedLogoutHandler("Session revoked");
  run();
  fake.log.clear();
  reply.resolve(R"({"projects": [{"id": 3, "title": "Apollo"}], "today_times": 500})");
  run();
  EXPECT_TRUE(calls().empty()) << "no outbox count, no copy, no floor";
  EXPECT_TRUE(state->projects().empty());
  EXPECT_EQ(state->selectedProjectId(), std::nullopt);
  EXPECT_EQ(state->todaySeconds(), 0);
  EXPECT_FALSE(state->isLoadingProjects());
}

TEST_F(AppStateStaleReplyTest, ProjectAsTasksArrivingAfterBWasSelectedOnlyRefreshAsCopy) {
  makeSignedIn();
  AppState& s = *state;
  s.selectedProjectId.set(3);
  Deferred<std::string> reply;
  fake.getTasksReply.thenWait(reply);
  spawn(s.loadTasks(3));
  run();
  s.selectProject(9);
  run();
  s.tasks.set({TaskItem{.id = 90, .title = "B's"}});
  s.sections.set({TaskSection{.id = 5, .name = "B's"}});
  s.canManageTasks.set(true);
  fake.log.clear();
  reply.resolve(R"({"status": "success", "can_manage_tasks": false, "sections": [{"id": 1}],
                    "tasks": [{"id": 30, "total_work_time": 60}]})");
  run();
  EXPECT_EQ(calls(), (Calls{"queuedChunkCount", "saveTasks(1, 3)"}));
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{90}));
  EXPECT_EQ(s.sections().size(), 1u);
  EXPECT_EQ(s.sections()[0].id, 5);
  EXPECT_TRUE(s.canManageTasks());
  EXPECT_EQ(s.taskTime(30), 60) << "the base times take any project's reply";
  EXPECT_FALSE(AppStateProbe::embeddedTasks(s).contains(3));
}

TEST_F(AppStateStaleReplyTest, ASelectionMovedWhileTheListWaitsForTheOutboxPublishesNothing) {
  makeSignedIn();
  AppState& s = *state;
  s.selectedProjectId.set(3);
  Deferred<std::size_t> count;
  fake.queuedChunkCountReply.thenWait(count);
  fake.getTasksReply.then(R"({"status": "success", "tasks": [{"id": 30}]})");
  spawn(s.loadTasks(3));
  run();
  s.selectedProjectId.set(9);
  count.resolve(0);
  run();
  EXPECT_TRUE(s.tasks().empty());
  EXPECT_FALSE(AppStateProbe::embeddedTasks(s).contains(3));
}

TEST_F(AppStateStaleReplyTest, AnEarlierListUpdateAnsweredLateByTheStoresNeverOverwritesALaterOne) {
  enum class List { projects, tasks };
  enum class Late {
    // The earlier update's outbox count comes back after the later one's.
    chunkCount,
    // The earlier update waits for the floor (chunks waiting); the later one
    // needs none and goes straight on.
    floorRead,
  };
  struct Case {
    const char* name;
    List list;
    Late late;
  };
  const Case cases[] = {
      {"projects, late count", List::projects, Late::chunkCount},
      {"projects, floor read", List::projects, Late::floorRead},
      {"tasks, late count", List::tasks, Late::chunkCount},
      {"tasks, floor read", List::tasks, Late::floorRead},
  };
  const json earlier = json::parse(R"([{"id": 3, "title": "Earlier", "total_work_time": 100}])");
  const json later = json::parse(R"([{"id": 3, "title": "Later", "total_work_time": 200}, {"id": 9}])");
  makeSignedIn();
  AppState& s = *state;
  for (const Case& c : cases) {
    s.projects.set({});
    s.tasks.set({});
    s.selectedProjectId.set(7);
    fake.savedProjects.clear();
    fake.savedTasks.clear();
    Deferred<std::size_t> lateCount;
    if (c.late == Late::chunkCount) {
      fake.queuedChunkCountReply.thenWait(lateCount);
    } else {
      fake.queuedChunkCountReply.then(2);
    }
    for (const json& rows : {earlier, later}) {
      if (c.list == List::projects) {
        fake.getProtectedReply.then(json{{"projects", rows}}.dump());
        spawn(s.loadProjects());
      } else {
        fake.getTasksReply.then(json{{"status", "success"}, {"tasks", rows}}.dump());
        spawn(s.loadTasks(7));
      }
    }
    run();
    if (c.late == Late::chunkCount) lateCount.resolve(0);
    run();
    if (c.list == List::projects) {
      EXPECT_EQ(ids(s.projects()), (std::vector<std::int64_t>{3, 9})) << c.name;
      EXPECT_EQ(s.projects()[0].name, "Later") << c.name;
      EXPECT_EQ(s.projectTime(3), 200) << c.name;
      EXPECT_EQ(fake.savedProjects, (std::vector<StoreSeam::Objects>{later.get<StoreSeam::Objects>()})) << c.name << ": the copy is the later list";
    } else {
      EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{3, 9})) << c.name;
      EXPECT_EQ(s.tasks()[0].title, "Later") << c.name;
      EXPECT_EQ(s.taskTime(3), 200) << c.name;
      EXPECT_EQ(fake.savedTasks, (std::vector<StoreSeam::Objects>{later.get<StoreSeam::Objects>()})) << c.name << ": the copy is the later list";
    }
    EXPECT_FALSE(s.isLoadingProjects()) << c.name;
  }
}

TEST_F(AppStateStaleReplyTest, AnActionRefusedAfterAnotherProjectWasSelectedRollsNothingBack) {
  makeSignedIn();
  AppState& s = *state;
  s.selectedProjectId.set(3);
  s.canManageTasks.set(true);
  s.tasks.set({TaskItem{.id = 12, .title = "Design"}});
  Deferred<std::string> reply;
  fake.archiveTaskReply.thenWait(reply);
  spawn(s.archiveTask(s.tasks()[0]));
  run();
  s.selectedProjectId.set(9);
  s.tasks.set({TaskItem{.id = 90, .title = "B's"}});
  reply.resolve(R"({"status": "error", "message": {"error": ["No"]}})");
  run();
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{90}));
  EXPECT_TRUE(AppStateProbe::embeddedTasks(s)[3].empty()) << "project 3's copy keeps the change too";
  EXPECT_EQ(s.banner()->title, "No");
}

TEST_F(AppStateStaleReplyTest, ATaskCreatedAcrossALogoutIsNeitherShownNorQueued) {
  makeSignedIn();
  state->selectedProjectId.set(3);
  Deferred<std::string> reply;
  fake.createTaskReply.thenWait(reply);
  spawn([](AppState& s) -> Task<void> { co_await s.createTask("Write report"); }(*state));
  run();
  state->logout();
  run();
  fake.log.clear();
  reply.failWith(APIError::http(503, std::nullopt));
  run();
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(fake.pendingTasks.empty());
  EXPECT_FALSE(state->isCreatingTask());
}

TEST_F(AppStateStaleReplyTest, ASyncPassCutByALogoutRecordsWhatTheServerDidAndStops) {
  makeSignedIn();
  fake.pendingTasks = {PendingTask{.localId = "offline_A", .projectId = 3, .title = "A", .createdAt = "x"},
                       PendingTask{.localId = "offline_B", .projectId = 3, .title = "B", .createdAt = "x"}};
  Deferred<std::string> reply;
  fake.createTaskReply.thenWait(reply);
  spawn(state->syncPendingTasks(true));
  run();
  fake.forcedLogoutHandler("Session revoked");
  run();
  fake.log.clear();
  reply.resolve(R"({"data": {"task": {"id": 41}}})");
  run();
  // The queue was parked at the logout; the record lets the next sign-in
  // drop the task instead of creating it twice.
  EXPECT_EQ(calls(), (Calls{"recordResolved(offline_A, 41)", "removePendingTask(offline_A)"}));
  EXPECT_FALSE(AppStateProbe::resolvedPlaceholders(*state).contains(PendingTaskQueue::placeholderId("offline_A")));
}

TEST_F(AppStateStaleReplyTest, DroppingTheStateWithATaskSuspendedIsClean) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  makeSignedIn();
  std::weak_ptr<AppState> weak = state;
  state.reset();
  EXPECT_FALSE(weak.expired()) << "the start sequence holds it while it waits";
  settings.resolve("{}");
  run();
  EXPECT_TRUE(weak.expired());
  fake.log.clear();
  // Every callback of a gone state does nothing.
  fake.onTick(10, 10);
  fake.onIdle(clock.now(), 10);
  fake.onStopped();
  fake.onInAppBanner("t", "b");
  fake.forcedLogoutHandler("x");
  fake.onSessionTakeover();
  fake.onConnectionChange(true);
  spawn(fake.onServerToday(5));
  spawn(fake.onBeforeDrain());
  run();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace halvora::test
