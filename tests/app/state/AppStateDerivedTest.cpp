#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/time/TimeFormat.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using AppStateDerivedTest = AppStateFixture;

std::vector<std::string> names(const std::vector<ProjectItem>& projects) {
  std::vector<std::string> found;
  for (const auto& project : projects) found.push_back(project.name);
  return found;
}

TEST_F(AppStateDerivedTest, TheProjectSearchTrimsBlanksOnlyAndMatchesCaseButNotAccents) {
  AppState& s = make();
  s.projects.set({ProjectItem{.id = 1, .name = "Café Menu"}, ProjectItem{.id = 2, .name = "cafe wordpress"},
                  ProjectItem{.id = 3, .name = "Word Count"}});
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {" \t ", {"Café Menu", "cafe wordpress", "Word Count"}},
      {" word ", {"cafe wordpress", "Word Count"}},
      {"word\n", {}},
      {"CAFÉ", {"Café Menu"}},
      {"cafe", {"cafe wordpress"}},
  };
  for (const auto& [query, expected] : cases) {
    s.projectSearch.set(query);
    EXPECT_EQ(names(s.filteredProjects()), expected) << "'" << query << "'";
  }
}

TEST_F(AppStateDerivedTest, SectionsFilterTheActiveListAndCountHiddenButNotArchivedTasks) {
  AppState& s = make();
  s.tasks.set({TaskItem{.id = 1, .title = "alpha", .sectionId = 20}, TaskItem{.id = 2, .title = "beta", .sectionId = 99},
               TaskItem{.id = 3, .title = "gamma", .sectionId = 20}, TaskItem{.id = 4, .title = "delta"}});
  s.archivedTasks.set({TaskItem{.id = 9, .title = "alpha old", .archived = true, .sectionId = 20}});
  s.sectionFilter.set(10);
  EXPECT_TRUE(s.visibleTaskList().empty()) << "a filter with no sections shows nothing";

  s.sections.set({TaskSection{.id = 10, .name = "Todo", .position = 0, .hex = "#111111"},
                  TaskSection{.id = 20, .name = "Doing", .position = 1, .hex = "#222222"}});
  // A vanished section and no section both fall to the first one.
  EXPECT_EQ(ids(s.visibleTaskList()), (std::vector<std::int64_t>{2, 4}));
  s.taskSearch.set("a");
  s.sectionFilter.set(20);
  EXPECT_EQ(ids(s.visibleTaskList()), (std::vector<std::int64_t>{1, 3}));
  s.taskSearch.set("gam");
  EXPECT_EQ(s.sectionCount(20), 2) << "the search hides task 1 but it still counts";
  EXPECT_EQ(s.sectionCount(10), 2);

  s.showArchivedTasks.set(true);
  s.taskSearch.set("alpha");
  EXPECT_EQ(ids(s.visibleTaskList()), (std::vector<std::int64_t>{9})) << "the archived view ignores the filter";
  EXPECT_EQ(ids(s.currentTaskList()), (std::vector<std::int64_t>{9}));
}

// The visible list is kept between reads: each write of the list, the
// search, the filter or the sections must still show.
TEST_F(AppStateDerivedTest, TheVisibleListAndCountsFollowEveryWriteOfWhatTheyComeFrom) {
  AppState& s = make();
  s.sections.set({TaskSection{.id = 10, .name = "Todo"}, TaskSection{.id = 20, .name = "Doing", .position = 1}});
  s.tasks.set({TaskItem{.id = 1, .title = "alpha", .sectionId = 20}, TaskItem{.id = 2, .title = "beta", .sectionId = 10}});
  const std::shared_ptr<const std::vector<TaskItem>> before = s.visibleTasks();
  struct Step {
    const char* name;
    std::function<void()> write;
    std::vector<std::int64_t> shown;
    std::vector<std::int64_t> counts;
  };
  const Step steps[] = {
      {"a search", [&] { s.taskSearch.set("a"); }, {1, 2}, {1, 1}},
      {"a new list under the same search",
       [&] {
         s.tasks.set({TaskItem{.id = 3, .title = "gamma", .sectionId = 10},
                      TaskItem{.id = 4, .title = "rho", .sectionId = 10}});
       },
       {3},
       {2, 0}},
      {"a filter", [&] { s.sectionFilter.set(10); }, {3}, {2, 0}},
      {"one task moved out of the filtered section",
       [&] {
         s.tasks.set({TaskItem{.id = 3, .title = "gamma", .sectionId = 20},
                      TaskItem{.id = 4, .title = "rho", .sectionId = 10}});
       },
       {},
       {1, 1}},
      {"the search cleared", [&] { s.taskSearch.set(""); }, {4}, {1, 1}},
      {"the filtered section gone: its tasks fall to the first",
       [&] { s.sections.set({TaskSection{.id = 20, .name = "Doing"}, TaskSection{.id = 30, .name = "Done"}}); },
       {},
       {2, 0}},
      {"the filter cleared", [&] { s.sectionFilter.set(std::nullopt); }, {3, 4}, {2, 0}},
  };
  for (const Step& step : steps) {
    step.write();
    EXPECT_EQ(ids(s.visibleTaskList()), step.shown) << step.name;
    EXPECT_EQ(s.sectionCounts(), step.counts) << step.name;
  }
  EXPECT_EQ(ids(*before), (std::vector<std::int64_t>{1, 2})) << "a list handed out stays as it was";
}

TEST_F(AppStateDerivedTest, LiveTimesAddOnlyARunningNonNegativePart) {
  AppState& s = make();
  AppStateProbe::projectBaseTimes(s)[3] = 600;
  AppStateProbe::taskBaseTimes(s)[12] = 100;
  AppStateProbe::trackingProjectId(s) = 3;
  AppStateProbe::trackingTaskId(s) = 12;
  AppStateProbe::trackingStartToday(s) = 1000;
  s.setTodaySeconds(1250);
  EXPECT_EQ(s.projectTime(3), 600) << "not running while isTracking is false";
  EXPECT_FALSE(s.isTaskRunning(12));
  s.setIsTracking(true);
  EXPECT_EQ(s.projectTime(3), 850);
  EXPECT_EQ(s.taskTime(12), 350);
  EXPECT_EQ(s.projectTime(4), 0);
  s.setTodaySeconds(900);  // set below the start by the server's total
  EXPECT_EQ(s.projectTime(3), 600);
}

TEST_F(AppStateDerivedTest, TheDayKeyFollowsTheServerClockInTheOrganisationsZone) {
  AppState& s = make();
  fake.serverClock = [] { return *TimeFormat::parseIso8601("2024-03-05T23:30:00Z"); };
  clock.stepWall(std::chrono::hours(48));  // the local clock plays no part
  LogWatch log("Unknown org timezone");
  s.orgTimezone.set("Asia/Tokyo");
  EXPECT_EQ(AppStateProbe::orgTodayKey(s), "2024-03-06");
  s.orgTimezone.set("UTC");
  EXPECT_EQ(AppStateProbe::orgTodayKey(s), "2024-03-05");
  s.orgTimezone.set("Bad/Zone");
  EXPECT_EQ(AppStateProbe::orgTodayKey(s), "2024-03-05");
  EXPECT_EQ(AppStateProbe::orgTodayKey(s), "2024-03-05");
  s.orgTimezone.set("");
  AppStateProbe::orgTodayKey(s);
  s.orgTimezone.set("Bad/Zone");
  AppStateProbe::orgTodayKey(s);
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "WARN Unknown org timezone 'Bad/Zone' — falling back to UTC for day rollover",
                "WARN Unknown org timezone '' — falling back to UTC for day rollover",
                "WARN Unknown org timezone 'Bad/Zone' — falling back to UTC for day rollover",
            }));
}

// The key is kept between calls; these move the server clock and the zone
// under it the ways that must still change it.
TEST_F(AppStateDerivedTest, TheDayKeyFollowsClockStepsAndZoneChangesBetweenCalls) {
  AppState& s = make();
  WallTime now = *TimeFormat::parseIso8601("2024-03-05T14:59:59Z");
  fake.serverClock = [&now] { return now; };
  s.orgTimezone.set("Asia/Tokyo");
  struct Step {
    const char* what;
    const char* zone;
    std::chrono::seconds by;
    const char* key;
  };
  const Step steps[] = {
      {"a second before Tokyo's midnight", "Asia/Tokyo", std::chrono::seconds(0), "2024-03-05"},
      {"midnight", "Asia/Tokyo", std::chrono::seconds(1), "2024-03-06"},
      {"later that day", "Asia/Tokyo", std::chrono::hours(5), "2024-03-06"},
      {"clock stepped back a day", "Asia/Tokyo", -std::chrono::hours(24), "2024-03-05"},
      {"clock stepped forward two days", "Asia/Tokyo", std::chrono::hours(48), "2024-03-07"},
      {"zone moved west, same instant", "America/Los_Angeles", std::chrono::seconds(0), "2024-03-06"},
      {"zone moved back east", "Asia/Tokyo", std::chrono::seconds(0), "2024-03-07"},
  };
  for (const Step& step : steps) {
    now += step.by;
    s.orgTimezone.set(step.zone);
    EXPECT_EQ(AppStateProbe::orgTodayKey(s), step.key) << step.what;
  }
}

TEST_F(AppStateDerivedTest, TheStoredZoneIsTakenUnvalidatedAtConstruction) {
  defaults.set("hlvr.orgTimezone", "Mars/Olympus");
  EXPECT_EQ(make().orgTimezone(), "Mars/Olympus");
}

TEST_F(AppStateDerivedTest, ShowMainWindowRaisesTheFirstMainWindowBetweenUnhideAndActivate) {
  AppState& s = make();
  fake.log.clear();
  fake.windows = {std::string("settings"), std::nullopt, std::string("main-2"), std::string("main")};
  s.showMainWindow();
  EXPECT_EQ(calls(), (Calls{"unhideApplication", "windowIdentifiers", "bringWindowToFront(2)", "activateApplication"}));
  fake.windows = {std::string("settings")};
  s.showMainWindow();
  EXPECT_EQ(calls(), (Calls{"unhideApplication", "windowIdentifiers", "activateApplication"}));
  int opened = 0;
  s.openMainWindowAction = [&] { ++opened; };
  s.showMainWindow();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(calls(), (Calls{"unhideApplication", "activateApplication"}));
}

}  // namespace
}  // namespace halvora::test
