#include "app/services/socket/SocketService.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/services/socket/SocketServiceHarness.h"
#include "support/LogWatch.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Calls = std::vector<std::string>;

// No socket URL: the dispatch and the delivery work without a channel.
struct Harness : test::SocketServiceHarness {
  Harness() : SocketServiceHarness("") {}
  Calls dispatch(const json& event) {
    service->handleSystemEvent(&event);
    return take();
  }
};

TEST(SocketServiceTest, DispatchOfEveryEventType) {
  struct Row {
    const char* name;
    json event;
    Calls expected;
  };
  const Row rows[] = {
      {"stop types stop, then refresh", {{"type", "TASK_UNASSIGNED"}}, {"stop socket_task_unassigned", "refresh"}},
      {"with title and body a notification follows",
       {{"type", "TRACKING_DISABLED"}, {"title", "Paused"}, {"body", "By admin"}},
       {"stop socket_tracking_disabled", "refresh", "notify TRACKING_DISABLED|Paused|By admin|-"}},
      {"banned: body only in the payload",
       {{"type", "MEMBER_BANNED"}, {"payload", {{"body", "Banned by Ada"}}}},
       {"stop socket_member_banned", "logout Banned by Ada", "refresh"}},
      {"banned: the event's body before the payload's",
       {{"type", "MEMBER_BANNED"}, {"body", "Outer"}, {"payload", {{"body", "Inner"}}}},
       {"stop socket_member_banned", "logout Outer", "refresh"}},
      {"banned: no body anywhere",
       {{"type", "MEMBER_BANNED"}, {"body", 5}},
       {"stop socket_member_banned", "logout Your account has been banned.", "refresh"}},
      {"banned with title and body",
       {{"type", "MEMBER_BANNED"}, {"title", "T"}, {"body", "B"}},
       {"stop socket_member_banned", "logout B", "refresh", "notify MEMBER_BANNED|T|B|-"}},
      {"project id as a number", {{"type", "PROJECT_UNASSIGNED"}, {"unassignedProjectId", 42}},
       {"stop socket_project_unassigned_42", "refresh"}},
      {"project id as text", {{"type", "PROJECT_UNASSIGNED"}, {"unassignedProjectId", "42"}},
       {"stop socket_project_unassigned_42", "refresh"}},
      {"project id with a plus", {{"type", "PROJECT_UNASSIGNED"}, {"unassignedProjectId", "+42"}},
       {"stop socket_project_unassigned_42", "refresh"}},
      {"project id 4.2", {{"type", "PROJECT_UNASSIGNED"}, {"unassignedProjectId", "4.2"}}, {"refresh"}},
      {"project id missing", {{"type", "PROJECT_UNASSIGNED"}}, {"refresh"}},
      {"project id only in the payload",
       {{"type", "PROJECT_UNASSIGNED"}, {"payload", {{"unassignedProjectId", 42}}}}, {"refresh"}},
      {"archived as text with a text id",
       {{"type", "BOARD_TASK_ARCHIVED"}, {"payload", {{"archived", "true"}, {"taskId", "17"}}}},
       {"refresh", "archived 17 This task"}},
      {"archived keeps an empty title",
       {{"type", "BOARD_TASK_ARCHIVED"}, {"archived", 1}, {"taskId", 17}, {"taskTitle", ""}},
       {"refresh", "archived 17 "}},
      {"archived false", {{"type", "BOARD_TASK_ARCHIVED"}, {"payload", {{"archived", false}, {"taskId", 17}}}},
       {"refresh"}},
      {"archived without a readable id",
       {{"type", "BOARD_TASK_ARCHIVED"}, {"payload", {{"archived", true}, {"taskId", "x17"}, {"title", "T"}, {"body", "B"}}}},
       {"refresh"}},
      {"update with the defaults", {{"type", "APP_UPDATE"}},
       {"refresh", "notify APP_UPDATE|Update Available|A new version of Halvora is available.|update:check-now"}},
      {"update keeps an empty title and reads the payload's body",
       {{"type", "APP_UPDATE"}, {"title", ""}, {"payload", {{"body", "2.1 is out"}}}},
       {"refresh", "notify APP_UPDATE||2.1 is out|update:check-now"}},
      {"other types notify with title and body",
       {{"type", "PROJECT_ASSIGNED"}, {"payload", {{"title", "New project"}, {"body", "Web"}}}},
       {"refresh", "notify PROJECT_ASSIGNED|New project|Web|-"}},
      {"no notification without a body", {{"type", "TASK_ASSIGNED"}, {"title", "T"}, {"body", ""}}, {"refresh"}},
      {"the empty type", {{"title", "Hello"}, {"body", "World"}}, {"refresh", "notify |Hello|World|-"}},
      {"a type that is not a string reads as empty", {{"type", 3}, {"title", "T"}, {"body", "B"}},
       {"refresh", "notify |T|B|-"}},
      {"types compare with their letter case", {{"type", "app_update"}}, {"refresh"}},
      {"a payload that is not an object: the event serves",
       {{"type", "X"}, {"payload", "text"}, {"title", "T"}, {"body", "B"}},
       {"refresh", "notify X|T|B|-"}},
      {"not an object", json::array({{{"type", "APP_UPDATE"}}}), {}},
      {"a string", "APP_UPDATE", {}},
  };
  for (const Row& row : rows) {
    Harness h;
    EXPECT_EQ(h.dispatch(row.event), row.expected) << row.name;
  }
  Harness h;
  h.service->handleSystemEvent(nullptr);
  EXPECT_EQ(h.take(), Calls{});
}

TEST(SocketServiceTest, LogoutUserTakesOverUnlessItIsOurOwnLogin) {
  const std::string me = test::SocketServiceHarness::kDeviceId;
  std::string meLower = me;
  for (char& c : meLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Row {
    const char* name;
    json event;
    std::optional<std::chrono::seconds> loginAgo;
    std::string newId;   // as logged
    std::string within;  // as logged
    std::string verdict;
  };
  const Row rows[] = {
      {"within 12 s of our login, whatever the id", {{"type", "LOGOUT_USER"}, {"newDeviceId", "OTHER"}}, 11s, "OTHER",
       "true", "LOGOUT_USER ignored — own-login echo"},
      {"our id in another letter case", {{"type", "LOGOUT_USER"}, {"newDeviceId", meLower}}, 12s, meLower, "false",
       "LOGOUT_USER ignored — new device is us"},
      {"our id under a later key, in the payload",
       {{"type", "LOGOUT_USER"}, {"newDeviceId", 5}, {"payload", {{"device_id", me}}}}, std::nullopt, me, "false",
       "LOGOUT_USER ignored — new device is us"},
      {"the first key wins", {{"type", "LOGOUT_USER"}, {"payload", {{"new_device_id", "OTHER"}}}, {"deviceId", me}},
       std::nullopt, "OTHER", "false", "LOGOUT_USER — session takeover from another device"},
      {"no id at all", {{"type", "LOGOUT_USER"}, {"title", "T"}, {"body", "B"}}, 13s, "", "false",
       "LOGOUT_USER — session takeover from another device"},
      {"an empty id", {{"type", "LOGOUT_USER"}, {"newDeviceId", ""}}, std::nullopt, "", "false",
       "LOGOUT_USER — session takeover from another device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    if (row.loginAgo) {
      h.h.user.markLoggedIn();
      h.h.clock.advance(*row.loginAgo);
    }
    test::LogWatch log("LOGOUT_USER");
    const bool takeover = row.verdict.find("takeover") != std::string::npos;
    // Never a project refresh, whatever the outcome.
    EXPECT_EQ(h.dispatch(row.event), takeover ? Calls{"takeover"} : Calls{});
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"INFO LOGOUT_USER received — newDeviceId='" + row.newId +
                                                           "' myDeviceId='" + me + "' loggedInWithin12s=" + row.within,
                                                       "INFO " + row.verdict}));
  }
}

TEST(SocketServiceTest, CompletedTaskClosesForMeAndTellsAssignees) {
  struct Row {
    const char* name;
    json payload;
    Calls expected;
  };
  const json base = {{"taskId", 5}, {"taskTitle", "Ship"}, {"assigneeIds", {3, 42}}};
  auto with = [&](json extra) {
    json payload = base;
    payload.update(extra);
    return payload;
  };
  const Row rows[] = {
      {"completed, total 3: the first form",
       with({{"actorDone", true}, {"actor", 7}, {"actorName", "Bo"}, {"completed", true}, {"total", 3}, {"done", 1}}),
       {"refresh", "closed 5 Ship", "notify BOARD_TASK_COMPLETED|Task completed|Bo marked \"Ship\" as complete.|-"}},
      {"my part done by a teammate: the second form",
       with({{"actorDone", true}, {"actor", 7}, {"completed", false}, {"total", 3}, {"done", 1}, {"projectTitle", "Web"}}),
       {"refresh", "notify BOARD_TASK_COMPLETED|Task completed|A teammate completed their part of \"Ship\" in Web (1/3 done).|-"}},
      {"a total of 1 reads as complete",
       with({{"actorDone", "true"}, {"actor", "7"}, {"total", "1"}, {"projectTitle", "Web"}, {"actorName", ""}}),
       {"refresh", "notify BOARD_TASK_COMPLETED|Task completed|A teammate marked \"Ship\" as complete in Web.|-"}},
      {"I am the actor: closed for me, no notification", with({{"actorDone", true}, {"actor", 42}, {"total", 3}}),
       {"refresh", "closed 5 Ship"}},
      {"not among the assignees", with({{"actorDone", true}, {"actor", 7}, {"assigneeIds", {3, "x"}}}), {"refresh"}},
      {"assignee ids read loosely", with({{"actorDone", true}, {"actor", 7}, {"assigneeIds", {"+42"}}}),
       {"refresh", "notify BOARD_TASK_COMPLETED|Task completed|A teammate marked \"Ship\" as complete.|-"}},
      {"no actor: still a teammate's work", with({{"actorDone", true}}),
       {"refresh", "notify BOARD_TASK_COMPLETED|Task completed|A teammate marked \"Ship\" as complete.|-"}},
      {"the actor's part not done", with({{"actorDone", false}, {"actor", 7}, {"completed", true}}),
       {"refresh", "closed 5 Ship"}},
      {"completed without a title or readable id",
       {{"completed", 1}, {"taskId", "5.5"}, {"actorDone", true}, {"assigneeIds", {42}}}, {"refresh"}},
      {"completed with an empty title", {{"completed", true}, {"taskId", "5"}, {"taskTitle", ""}},
       {"refresh", "closed 5 This task"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.h.user.setUserId(42);
    EXPECT_EQ(h.dispatch({{"type", "BOARD_TASK_COMPLETED"}, {"payload", row.payload}}), row.expected);
  }
  // Nobody signed in: nothing closes through the actor, nobody is told.
  Harness h;
  test::LogWatch log("BOARD_TASK_COMPLETED");
  EXPECT_EQ(h.dispatch({{"type", "BOARD_TASK_COMPLETED"}, {"actorDone", true}, {"actor", 7}, {"taskTitle", "Ship"}}),
            Calls{"refresh"});
  h.h.user.setUserId(42);
  h.dispatch({{"type", "BOARD_TASK_COMPLETED"}, {"actorDone", true}, {"taskTitle", "Ship"}, {"assigneeIds", {42}}});
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO BOARD_TASK_COMPLETED notify task=0"});
}

TEST(SocketServiceTest, LooseIntegers) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::pair<json, std::optional<std::int64_t>> rows[] = {
      {42, 42},
      {-7, -7},
      {1.0, 1},
      {-0.0, 0},
      {1.5, std::nullopt},
      {1e19, std::nullopt},
      {json(kMax), kMax},
      {json(18446744073709551615ull), std::nullopt},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+-1", std::nullopt},
      {"4.2", std::nullopt},
      {"0x1F", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(SocketService::readInt(&value), expected) << value.dump();
  EXPECT_EQ(SocketService::readInt(nullptr), std::nullopt);
}

TEST(SocketServiceTest, LooseBooleans) {
  const std::pair<json, std::optional<bool>> rows[] = {
      {true, true},       {false, false},          {1, true},           {0, false},
      {1.0, true},        {2, std::nullopt},       {-1, std::nullopt},  {0.5, std::nullopt},
      {"true", true},     {"false", false},        {"TRUE", std::nullopt}, {"1", std::nullopt},
      {" true", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt}, {json::object(), std::nullopt},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(SocketService::readBool(&value), expected) << value.dump();
  EXPECT_EQ(SocketService::readBool(nullptr), std::nullopt);
}

TEST(SocketServiceTest, DeliveryReadsTheCallbackWhenItRuns) {
  Harness h;
  const json event = {{"type", "X"}};
  h.service->handleSystemEvent(&event);
  h.service->onProjectsRefresh = [&] { h.calls.push_back("replacement"); };
  EXPECT_EQ(h.take(), Calls{"replacement"});

  h.service->onProjectsRefresh = nullptr;
  EXPECT_EQ(h.dispatch(event), Calls{});

  // Work posted for a service that is gone does nothing.
  h.service->handleSystemEvent(&event);
  h.service.reset();
  EXPECT_EQ(h.take(), Calls{});
}

TEST(SocketServiceTest, WithoutAChannel) {
  Harness h;
  // Disconnecting reports the channel down even when it never was up.
  h.service->disconnect();
  EXPECT_EQ(h.take(), Calls{"connection false"});
  // An unusable socket URL makes no client; emits are dropped quietly.
  h.service->connect("1|tok");
  h.service->emitPlay(42, std::nullopt, std::nullopt, std::nullopt);
  h.service->emitPause();
  h.service->updateToken("2|tok");
  EXPECT_EQ(h.take(), Calls{});
}

}  // namespace
}  // namespace halvora
