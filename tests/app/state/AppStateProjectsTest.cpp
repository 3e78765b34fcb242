#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/api/APIError.h"
#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"
#include "platform/time/TimeFormat.h"
#include "support/Deferred.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using nlohmann::json;

// The fake's clock starts on 2026-01-15 (UTC, the default zone).
const std::string today = "2026-01-15";

const json twoProjects = json::parse(R"([{"id": 3, "title": "Apollo", "total_work_time": 100},
                                         {"id": 9, "name": "Zeus", "total_work_time": 600}])");

double epoch(const std::string& iso) { return TimeFormat::secondsSince1970(*TimeFormat::parseIso8601(iso)); }

class AppStateProjectsTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
  void load() {
    spawn(state->loadProjects());
    run();
  }
  // The floor reads and writes among the calls so far.
  Calls floorCalls() {
    Calls found;
    for (const auto& call : calls()) {
      if (call.starts_with("readFloor") || call.starts_with("reconcileRows")) found.push_back(call);
    }
    return found;
  }
};

TEST_F(AppStateProjectsTest, TheListAndTodaysTotalAreReadFromAllThreeReplyShapes) {
  struct Case {
    json reply;
    std::int64_t total;
  };
  const Case cases[] = {
      {{{"data", {{"projects", twoProjects}, {"today_times", 120}}}}, 120},
      // "today_times" counts only inside a "data" object.
      {{{"projects", twoProjects}, {"data", {{"today_times", 30}}}, {"today_times", 99}}, 30},
      {{{"data", twoProjects}, {"today_times", 80}}, 80},
  };
  for (const Case& c : cases) {
    state->projects.set({});
    fake.getProtectedReply.then(c.reply.dump());
    load();
    EXPECT_EQ(ids(state->projects()), (std::vector<std::int64_t>{3, 9})) << c.reply;
    EXPECT_EQ(state->projects()[1].name, "Zeus") << "the name stands in for a missing title";
    EXPECT_EQ(state->todaySeconds(), c.total);
    EXPECT_EQ(fake.savedProjects.back(), twoProjects.get<std::vector<json>>()) << "the copy holds the list as it came";
  }
}

TEST_F(AppStateProjectsTest, BaseTimesTodaysTotalAndFloorFollowWhatIsWaitingWhereTheRowsCameFromAndTheTimer) {
  enum class Source { server, copyToday, copyOlder };
  struct Case {
    const char* name;
    Source source;
    std::size_t queued;
    bool tracking;
    std::int64_t apollo, zeus, clock;
    Calls floor;
  };
  const std::string rows = "readFloorRows(" + today + ", 7)";
  const Case cases[] = {
      {"server, nothing waiting", Source::server, 0, false, 100, 600, 500, {"reconcileRows(" + today + ", 7, 500, 2)"}},
      {"server, chunks waiting", Source::server, 2, false, 200, 600, 900, {rows, "readFloor(" + today + ", 7)"}},
      {"copy of today", Source::copyToday, 0, false, 200, 600, 500, {rows, "reconcileRows(" + today + ", 7, 500, 2)"}},
      {"copy of an older day", Source::copyOlder, 0, false, 200, 0, 0, {rows, "reconcileRows(" + today + ", 7, 0, 2)"}},
      // Zeus runs since 100 s with the clock at 350: the server's 500 today
      // already holds more than the 250 s counted here.
      {"server, timer on Zeus", Source::server, 0, true, 100, 350, 350, {}},
      {"chunks waiting, timer on Zeus", Source::server, 2, true, 200, 40, 350, {rows, "readFloor(" + today + ", 7)"}},
  };
  fake.floorTotal = 900;
  fake.floorRows.projects = {{"3", 200}};
  fake.reconciledRows.clear();
  for (const Case& c : cases) {
    state->projects.set({});
    AppStateProbe::projectBaseTimes(*state) = {{3, 150}, {9, 40}};
    state->setTodaySeconds(c.tracking ? 350 : 700);
    if (c.tracking) AppStateProbe::runTimer(*state, 9, 12, 100);
    fake.queuedChunkCountReply.always(c.queued);
    if (c.source == Source::server) {
      fake.getProtectedReply.then(json{{"data", {{"projects", twoProjects}, {"today_times", 500}}}}.dump());
    } else {
      fake.getProtectedReply.thenFailWith(TransportError(TransportError::Kind::Timeout, "timed out"));
      fake.cachedProjects = StoreSeam::CachedProjects{
          twoProjects.get<std::vector<json>>(), 500, c.source == Source::copyToday ? today : "2026-01-14"};
    }
    fake.log.clear();
    load();
    EXPECT_EQ(state->projectTime(3), c.apollo) << c.name;
    EXPECT_EQ(AppStateProbe::projectBaseTimes(*state)[9], c.zeus) << c.name;
    EXPECT_EQ(state->todaySeconds(), c.clock) << c.name;
    EXPECT_EQ(floorCalls(), c.floor) << c.name;
    EXPECT_EQ(AppStateProbe::rowsFromOfflineCache(*state), c.source != Source::server) << c.name;
    EXPECT_EQ(AppStateProbe::offlineCacheIsStaleDay(*state), c.source == Source::copyOlder) << c.name;
    if (c.tracking) state->setIsTracking(false);
  }
  EXPECT_EQ(fake.reconciledRows.front(), (std::map<std::string, std::int64_t>{{"3", 100}, {"9", 600}}));
}

TEST_F(AppStateProjectsTest, TheRunningProjectShowsTheServersFigurePlusWhatOnlyThisDeviceCounted) {
  struct Case {
    std::int64_t clock;
    std::int64_t base, shown;
  };
  // Server: 600 on the project, 200 today; the timer started at 100, so
  // the server holds 100 s of the running session.
  const Case cases[] = {{350, 500, 750}, {180, 520, 600}};
  for (const Case& c : cases) {
    state->setTodaySeconds(c.clock);
    AppStateProbe::runTimer(*state, 9, 12, 100);
    fake.getProtectedReply.then(json{{"data", {{"projects", twoProjects}, {"today_times", 200}}}}.dump());
    load();
    EXPECT_EQ(AppStateProbe::projectBaseTimes(*state)[9], c.base) << c.clock;
    EXPECT_EQ(state->projectTime(9), c.shown) << c.clock;
    EXPECT_EQ(ids(state->projects()).front(), 9) << "the running project leads";
    state->setIsTracking(false);
  }
}

TEST_F(AppStateProjectsTest, ProjectsSortRunningFirstThenByTheLaterOfStartAndServerActivityThenById) {
  AppState& s = *state;
  AppStateProbe::projectRecencyBump(s)[4] = epoch("2026-01-11T00:00:00Z");
  const std::vector<ProjectItem> items = {
      {.id = 5, .name = "a", .recentActivityAt = "2026-01-10T10:00:00Z"},
      {.id = 2, .name = "b", .recentActivityAt = "2026-01-12 08:00:00"},
      {.id = 7, .name = "c", .recentActivityAt = "2026-01-13T00:00:00.500Z"},  // fractional: oldest
      {.id = 1, .name = "d"},
      {.id = 4, .name = "e", .recentActivityAt = "2026-01-01T00:00:00Z"},  // started here on the 11th
  };
  EXPECT_EQ(ids(AppStateProbe::sortedByRecency(s, items)), (std::vector<std::int64_t>{2, 4, 5, 1, 7}));
  AppStateProbe::runTimer(s, 7, 12, 0);
  EXPECT_EQ(ids(AppStateProbe::sortedByRecency(s, items)), (std::vector<std::int64_t>{7, 2, 4, 5, 1}));
}

TEST_F(AppStateProjectsTest, TasksSortOfflineThenRunningThenOpenThenByRecencyThenById) {
  AppState& s = *state;
  AppStateProbe::taskRecencyBump(s)[31] = epoch("2026-01-14T00:00:00Z");
  const std::vector<TaskItem> items = {
      {.id = 40, .title = "done lately", .lastStartedAt = "2026-01-15T09:00:00Z", .myCompletedAt = "x"},
      {.id = 20, .title = "never started"},
      {.id = 30, .title = "started", .lastStartedAt = "2026-01-13T00:00:00Z"},
      {.id = 12, .title = "running and done", .completedAt = "x"},
      {.id = 31, .title = "started here", .lastStartedAt = "2026-01-02T00:00:00Z"},
      {.id = 10, .title = "never started either"},
      {.id = -5, .title = "queued", .offline = true},
  };
  EXPECT_EQ(ids(AppStateProbe::sortedByRecency(s, items)), (std::vector<std::int64_t>{-5, 31, 30, 10, 20, 40, 12}));
  AppStateProbe::runTimer(s, 3, 12, 0);
  EXPECT_EQ(ids(AppStateProbe::sortedByRecency(s, items)), (std::vector<std::int64_t>{-5, 12, 31, 30, 10, 20, 40}));
}

TEST_F(AppStateProjectsTest, AFailureWithAListShownKeepsItAndLeavesTheCopyUnread) {
  fake.getProtectedReply.then(json{{"projects", twoProjects}}.dump());
  load();
  AppStateProbe::projectBaseTimes(*state)[3] = 77;
  int loadingWrites = 0;
  auto watch = state->isLoadingProjects.subscribe([&](const bool&) { ++loadingWrites; });
  fake.getProtectedReply.thenFailWith(APIError::http(500, std::nullopt));
  fake.log.clear();
  LogWatch log("loadProjects failed");
  load();
  EXPECT_EQ(calls(), (Calls{"getProtected(projects, nil)"}));
  EXPECT_EQ(ids(state->projects()), (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(state->projectTime(3), 77);
  EXPECT_EQ(loadingWrites, 1) << "only the subscription's first call: no loading state over a shown list";
  EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(AppStateProjectsTest, AStartWithoutTheServerShowsTheCopyAndSaysWhere) {
  fake.getProtectedReply.thenFailWith(TransportError(TransportError::Kind::Timeout, "timed out"));
  fake.cachedProjects = StoreSeam::CachedProjects{twoProjects.get<std::vector<json>>(), 500, "2026-01-14"};
  fake.floorRows.projects = {{"9", 45}};
  LogWatch log({"loadProjects failed", "Hydrated"});
  bool sawLoading = false;
  auto watch = state->isLoadingProjects.subscribe([&](const bool& on) { sawLoading = sawLoading || on; });
  load();
  EXPECT_TRUE(sawLoading);
  EXPECT_FALSE(state->isLoadingProjects());
  EXPECT_EQ(ids(state->projects()), (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(state->projectTime(9), 45) << "an older day's figures are 0, raised to the floor";
  EXPECT_EQ(state->selectedProjectId(), 3);
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[1], "INFO Hydrated 2 projects from offline cache (sameDay=false)");
}

TEST_F(AppStateProjectsTest, RefreshUploadsSyncsAndReloadsOnceWhileItRuns) {
  Deferred<void> sync;
  fake.syncNowReply.thenWait(sync);
  spawn(state->refresh());
  run();
  EXPECT_TRUE(state->isRefreshing());
  spawn(state->refresh());
  run();
  sync.resolve();
  run();
  EXPECT_FALSE(state->isRefreshing());
  EXPECT_EQ(calls(), (Calls{"allPendingTasks", "syncNow(7000)", "getProtected(projects, nil)", "queuedChunkCount",
                            "reconcileRows(" + today + ", 7, 0, 0)", "saveProjects(0, 0, " + today + ")"}));
}

TEST_F(AppStateProjectsTest, SelectingAProjectClearsThePanelAndShowsItsEmbeddedTasksAtOnce) {
  fake.getProtectedReply.then(R"({"projects": [
      {"id": 3, "tasks": [{"id": 12, "title": "Design", "total_work_time": 40}]},
      {"id": 9, "tasks": [{"id": 20}]}]})");
  load();
  AppState& s = *state;
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{12}));
  EXPECT_EQ(s.taskTime(12), 40);
  s.selectedTaskId.set(12);
  s.taskSearch.set("des");
  s.newTaskTitle.set("draft");
  s.canManageTasks.set(true);
  s.sectionFilter.set(1);
  fake.log.clear();
  s.selectProject(3);
  EXPECT_TRUE(s.isExpanded());
  EXPECT_EQ(s.selectedTaskId(), 12) << "the same project only expands";
  s.selectProject(9);
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{20}));
  EXPECT_EQ(s.selectedTaskId(), std::nullopt);
  EXPECT_EQ(s.taskSearch(), "");
  EXPECT_EQ(s.newTaskTitle(), "");
  EXPECT_FALSE(s.canManageTasks());
  EXPECT_EQ(s.sectionFilter(), std::nullopt);
  EXPECT_TRUE(calls().empty()) << "the list loads in a task of its own";
  run();
  EXPECT_EQ(fake.log.count("getTasks(9, false)"), 1u);
  s.selectTask(20);
  s.selectTask(20);
  EXPECT_EQ(s.selectedTaskId(), std::nullopt);
}

}  // namespace
}  // namespace halvora::test
