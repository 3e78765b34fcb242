// The stand-in organisation's totals of today: per user, and over the
// organisation's day in its own time zone.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/time/TimeFormat.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/standin/StandInOrganisation.h"

namespace halvora {
namespace {

using nlohmann::json;
using test::StandInOrganisation;

WallTime at(const char* iso) { return *TimeFormat::parseIso8601(iso); }

// A minute on task 11 of project 1; the chain is not checked here.
json chunkStartingAt(const std::string& startedAt) {
  return {{"project_id", 1},       {"task_id", 11},         {"started_at", startedAt}, {"ended_at", startedAt},
          {"time_in_seconds", 60}, {"total_time", 60},      {"mouse_counts", 0},       {"keyboard_counts", 0},
          {"subtract_seconds", 0}, {"tracked", 60},         {"input_tracked", 60},     {"overall", 60},
          {"tracking_session_id", "s1"}};
}

// Today's seconds as the agent reads them: the total, project 1's and task
// 11's.
std::vector<std::int64_t> todaysTimes(const StandInOrganisation& organisation) {
  const json projects = organisation.projectsReply()["data"];
  return {projects["today_times"], projects["projects"][0]["total_work_time"],
          organisation.tasksReply(1, false)["data"]["tasks"][0]["total_work_time"]};
}

std::int64_t store(StandInOrganisation& organisation, const std::string& startedAt) {
  std::int64_t todaysTime = -1;
  json chain;
  EXPECT_EQ(organisation.storeChunk(chunkStartingAt(startedAt), todaysTime, chain)["status"], "stored");
  return todaysTime;
}

json readState(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

void writeState(const std::filesystem::path& file, const json& state) { std::ofstream(file) << state.dump(2); }

// The seeded state file with `change` made to it, as a user edits it while
// the stand-in is stopped.
template <typename Change>
void editState(const std::filesystem::path& file, Change change) {
  json state = readState(file);
  change(state);
  writeState(file, state);
}

TEST(StandInOrganisationTest, TodayIsTheOrganisationsDayInItsTimeZone) {
  struct Case {
    const char* zone;
    const char* now;
    const char* startedAt;  // as the agent sends it, or in ISO form
    std::int64_t today;
  };
  const std::vector<Case> cases = {
      // Tokyo's day began at 15:00 UTC: a minute before is yesterday's.
      {"Asia/Tokyo", "2026-01-15T15:30:00Z", "2026-01-15 14:59:00", 0},
      {"Asia/Tokyo", "2026-01-15T15:30:00Z", "2026-01-15 15:00:00", 60},
      {"Asia/Tokyo", "2026-01-15T15:30:00Z", "2026-01-15T15:10:00Z", 60},
      // New York's day is still the 14th at 03:00 UTC on the 15th.
      {"America/New_York", "2026-01-15T03:00:00Z", "2026-01-14 23:00:00", 60},
      {"America/New_York", "2026-01-15T03:00:00Z", "2026-01-14 04:59:00", 0},
      // A name of no zone counts in UTC, and so does no name.
      {"Europe/Nowhere", "2026-01-15T10:00:00Z", "2026-01-15 00:00:00", 60},
      {"Europe/Nowhere", "2026-01-15T10:00:00Z", "2026-01-14 23:59:00", 0},
      {nullptr, "2026-01-15T10:00:00Z", "2026-01-14 23:59:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone ? c.zone : "no zone") + " at " + c.now + ", a chunk from " + c.startedAt);
    test::TempDir folder;
    test::FakeClock clock;
    clock.setWall(at(c.now));
    StandInOrganisation{folder / "state.json", clock};
    editState(folder / "state.json", [&](json& state) {
      if (c.zone) state["settings"]["timezone"] = c.zone;
      else state["settings"].erase("timezone");
    });
    StandInOrganisation organisation(folder / "state.json", clock);

    EXPECT_EQ(store(organisation, c.startedAt), c.today);
    EXPECT_EQ(todaysTimes(organisation), std::vector<std::int64_t>(3, c.today));
  }
}

TEST(StandInOrganisationTest, TodayEndsAtTheOrganisationsMidnightNotAtUtcs) {
  test::TempDir folder;
  test::FakeClock clock;
  clock.setWall(at("2026-01-15T14:00:00Z"));
  StandInOrganisation{folder / "state.json", clock};
  editState(folder / "state.json", [](json& state) { state["settings"]["timezone"] = "Asia/Tokyo"; });
  StandInOrganisation organisation(folder / "state.json", clock);
  store(organisation, "2026-01-15 13:00:00");

  clock.setWall(at("2026-01-15T14:59:59Z"));
  EXPECT_EQ(todaysTimes(organisation), (std::vector<std::int64_t>{60, 60, 60}));
  clock.setWall(at("2026-01-15T15:00:00Z"));
  EXPECT_EQ(todaysTimes(organisation), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(StandInOrganisationTest, EachUserIsShownTheirOwnToday) {
  test::TempDir folder;
  test::FakeClock clock;
  const std::filesystem::path file = folder / "state.json";
  const auto signInAs = [&](std::int64_t id, const char* email) {
    editState(file, [&](json& state) {
      state["user"]["id"] = id;
      state["user"]["email"] = email;
      state["login"]["username"] = email;
    });
    return std::make_unique<StandInOrganisation>(file, clock);
  };
  {
    StandInOrganisation ada(file, clock);
    EXPECT_EQ(store(ada, "2026-01-15 09:00:00"), 60);
  }

  auto bea = signInAs(8, "bea@example.com");
  EXPECT_EQ(todaysTimes(*bea), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(store(*bea, "2026-01-15 09:30:00"), 60);
  EXPECT_EQ(store(*bea, "2026-01-15 09:31:00"), 120);
  bea.reset();

  const auto ada = signInAs(7, "ada@example.com");
  EXPECT_EQ(todaysTimes(*ada), (std::vector<std::int64_t>{60, 60, 60}));
}

TEST(StandInOrganisationTest, AStateFileWithTheOrganisationsOneTotalLoadsAsItsUsers) {
  test::TempDir folder;
  test::FakeClock clock;
  const std::filesystem::path file = folder / "state.json";
  StandInOrganisation{file, clock};
  editState(file, [](json& state) {
    state.erase("worked_by_user");
    state["worked"] = {{"2026-01-15", {{"total", 300}, {"projects", {{"1", 300}}}, {"tasks", {{"11", 300}}}}}};
  });

  StandInOrganisation organisation(file, clock);
  EXPECT_EQ(todaysTimes(organisation), (std::vector<std::int64_t>{300, 300, 300}));
  EXPECT_EQ(store(organisation, "2026-01-15 09:00:00"), 360);
  // Restarted on the file it wrote.
  EXPECT_EQ(todaysTimes(StandInOrganisation(file, clock)), (std::vector<std::int64_t>{360, 360, 360}));
}

}  // namespace
}  // namespace halvora
