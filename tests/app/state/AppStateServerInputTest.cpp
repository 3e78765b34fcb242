#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/dispatch/Spawn.h"

namespace halvora::test {
namespace {

using nlohmann::json;

// Replies a careless or hostile server might send: huge lists, ids of every
// type, huge or broken numbers, texts of any size and content.
class AppStateServerInputTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
};

const std::string bigName = [] {
  std::string name = "<script>alert(1)</script>\x01\x1b[31m\n";
  while (name.size() < 100 * 1024) name += "<b>x</b>\t";
  return name;
}();

json oddProjects() {
  return json::parse(R"([
      {"id": "7", "title": "id as text"},
      {"id": 7.5, "title": "fractional id"},
      {"id": 18446744073709551616, "title": "2^64"},
      {"id": 18446744073709551615, "title": "unsigned beyond int64"},
      {"id": null, "title": "null id"},
      {"id": 4.0, "total_work_time": 1e300, "color": {"bg": 1, "text": ["x"]}, "icon_url": 5,
       "recent_activity_at": 12, "tasks": {"not": "an array"}},
      {"id": 5, "title": 42, "name": null, "total_work_time": -5, "color": "red",
       "tasks": [{"id": 50, "total_work_time": "abc"}, "not an object"]},
      {"id": 6, "total_work_time": "1e3", "tasks": [{"id": "60"}, {"id": 61, "total_work_time": 9223372036854775807}]}
  ])");
}

TEST_F(AppStateServerInputTest, OddProjectRepliesFallToTheDefaultsAndTheCopyKeepsWhatCame) {
  json list = oddProjects();
  list.push_back({{"id", 8}, {"title", bigName}});
  fake.getProtectedReply.then(json{{"projects", list}, {"today_times", 1e300}}.dump());
  spawn(state->loadProjects());
  run();
  AppState& s = *state;
  ASSERT_EQ(ids(s.projects()), (std::vector<std::int64_t>{4, 5, 6, 8}));
  const ProjectItem& four = s.projects()[0];
  EXPECT_EQ(four.name, "Project 4");
  EXPECT_EQ(four.colorBg, std::nullopt);
  EXPECT_EQ(four.colorText, std::nullopt);
  EXPECT_EQ(four.iconURL, std::nullopt);
  EXPECT_EQ(four.recentActivityAt, std::nullopt);
  EXPECT_EQ(s.projects()[1].name, "Project 5") << "a title that is no text, and a null name";
  EXPECT_EQ(s.projects()[3].name, bigName) << "kept as text; the views show it as plain text";
  EXPECT_EQ(s.projectTime(4), 0) << "1e300 is no 64-bit number";
  EXPECT_EQ(s.projectTime(5), -5) << "taken as the server sent it";
  EXPECT_EQ(s.projectTime(6), 1000);
  EXPECT_EQ(s.todaySeconds(), 0);
  EXPECT_FALSE(AppStateProbe::embeddedTasks(s).contains(4));
  EXPECT_FALSE(AppStateProbe::embeddedTasks(s).contains(5)) << "one element that is no object spoils the array";
  EXPECT_EQ(ids(AppStateProbe::embeddedTasks(s)[6]), (std::vector<std::int64_t>{61}));
  EXPECT_EQ(s.taskTime(61), 9223372036854775807);
  ASSERT_EQ(fake.savedProjects.size(), 2u);
  EXPECT_EQ(json(fake.savedProjects.back()), list);

  // A running timer on the largest figures saturates instead of wrapping.
  AppStateProbe::runTimer(s, 6, 61, -9223372036854775807 - 1);
  s.setTodaySeconds(9223372036854775807);
  EXPECT_EQ(s.taskTime(61), 9223372036854775807);
  fake.stopResult = std::nullopt;
  s.toggleTracking();
  EXPECT_EQ(s.taskTime(61), 9223372036854775807);
}

TEST_F(AppStateServerInputTest, TenThousandProjectsAndTasksLoadInRecencyOrder) {
  json projects = json::array();
  json tasks = json::array();
  for (int i = 0; i < 10000; ++i) {
    projects.push_back({{"id", i}, {"title", "Project " + std::to_string(i)}, {"total_work_time", i},
                        {"recent_activity_at", i % 7 == 0 ? json("2026-01-10T00:00:00Z") : json(nullptr)}});
    tasks.push_back({{"id", i}, {"title", std::to_string(i)}, {"section_id", i % 3}});
  }
  fake.getProtectedReply.then(json{{"projects", projects}}.dump());
  fake.getTasksReply.always(json{{"status", "success"}, {"tasks", tasks}}.dump());
  spawn(state->loadProjects());
  run();
  ASSERT_EQ(state->projects().size(), 10000u);
  EXPECT_EQ(state->projects()[0].id, 0);
  EXPECT_EQ(state->projects()[1].id, 7) << "recent activity first, then by id";
  EXPECT_EQ(state->projectTime(9999), 9999);
  EXPECT_EQ(state->tasks().size(), 10000u);
  EXPECT_EQ(fake.savedTasks.back().size(), 10000u);
}

TEST_F(AppStateServerInputTest, OddTaskAndSectionRowsAreDroppedOrDefaulted) {
  state->selectedProjectId.set(3);
  fake.getTasksReply.then(json{{"status", "success"},
                               {"data",
                                {{"tasks", json::parse(R"([{"id": "7"}, {"id": 1e300}, {"id": 18446744073709551616},
                                    {"id": 9, "title": null, "name": 5, "section_id": 1e300, "created_at": 3}])")},
                                 {"sections", json::parse(R"([{"id": "x"}, {"id": 2, "name": 3, "hex": {},
                                    "position": "abc", "stage": false}])")},
                                 {"can_manage_tasks", "yes"}}}}
                              .dump());
  spawn(state->loadTasks(3));
  run();
  ASSERT_EQ(ids(state->tasks()), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(state->tasks()[0].title, "Task 9");
  EXPECT_EQ(state->tasks()[0].sectionId, std::nullopt);
  EXPECT_EQ(state->tasks()[0].createdAt, std::nullopt);
  EXPECT_EQ(state->sections(),
            (std::vector<TaskSection>{{.id = 2, .name = "Section", .position = 0, .hex = "#64748B"}}));
  EXPECT_FALSE(state->canManageTasks()) << "only a boolean grants the right";
}

}  // namespace
}  // namespace halvora::test
