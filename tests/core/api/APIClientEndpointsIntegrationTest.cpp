#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using nlohmann::json;
using test::APIClientHarness;
using test::TestApiServer;

// Each named operation as the verifying server receives it: method, path,
// query and JSON body, with a bearer token and a device proof it accepts.
// Whatever a 2xx answer holds comes back unread.
TEST(APIClientEndpointsIntegrationTest, EachOperationAsTheServerReceivesIt) {
  const IdleTrackRequest idle{.projectId = 3,
                              .taskId = -17,
                              .idleStartedAt = "2026-01-15 10:00:00",
                              .idleEndedAt = "2026-01-15 10:05:00",
                              .timeInSeconds = 300,
                              .resumed = true};
  const IdleTrackRequest idleWithoutTask{.idleStartedAt = "2026-01-15 11:00:00",
                                         .idleEndedAt = "2026-01-15 11:03:20",
                                         .timeInSeconds = 200};
  const std::string title = "  Write the \"draft\" — zählen\n";
  struct Row {
    const char* name;
    std::function<std::string(APIClient&)> call;
    const char* method;
    const char* path;  // relative to the base URL
    const char* query;
    std::optional<json> body;
  };
  const Row rows[] = {
      {"getSettings", [](APIClient& c) { return c.getSettings(); }, "GET", "util/settings", "", std::nullopt},
      {"getTasks active", [](APIClient& c) { return c.getTasks(7, false); }, "GET", "projects/7/tasks", "",
       std::nullopt},
      {"getTasks archived", [](APIClient& c) { return c.getTasks(7, true); }, "GET", "projects/7/tasks",
       "archived=1", std::nullopt},
      {"archiveTask", [](APIClient& c) { return c.archiveTask(42, true); }, "POST", "tasks/42/archive", "",
       json{{"archived", 1}}},
      {"archiveTask restore", [](APIClient& c) { return c.archiveTask(42, false); }, "POST", "tasks/42/archive", "",
       json{{"archived", 0}}},
      {"completeTask", [](APIClient& c) { return c.completeTask(42, true); }, "POST", "tasks/42/complete", "",
       json{{"completed", 1}}},
      {"completeTask reopen", [](APIClient& c) { return c.completeTask(42, false); }, "POST", "tasks/42/complete",
       "", json{{"completed", 0}}},
      {"moveTask, negative id", [](APIClient& c) { return c.moveTask(-5, 12); }, "POST", "tasks/-5/move", "",
       json{{"section_id", 12}}},
      {"createTask", [&](APIClient& c) { return c.createTask(7, title); }, "POST", "tasks/save", "",
       json{{"title", title}, {"project_id", 7}}},
      {"postIdleTrack", [&](APIClient& c) { return c.postIdleTrack(idle); }, "POST", "tracks/store-idle-track", "",
       json{{"project_id", 3},
            {"task_id", -17},
            {"idle_started_at", "2026-01-15 10:00:00"},
            {"idle_ended_at", "2026-01-15 10:05:00"},
            {"time_in_seconds", 300},
            {"resumed", true}}},
      {"postIdleTrack without project and task", [&](APIClient& c) { return c.postIdleTrack(idleWithoutTask); },
       "POST", "tracks/store-idle-track", "",
       json{{"idle_started_at", "2026-01-15 11:00:00"},
            {"idle_ended_at", "2026-01-15 11:03:20"},
            {"time_in_seconds", 200},
            {"resumed", false}}},
  };

  APIClientHarness h({.server = APIClientHarness::Server::verifying});
  h.client.login("ada@example.com", "pw");
  const std::string bearer = "Bearer " + h.client.sessionToken().value();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An answer that reads like a failure is still the caller's to read.
    const std::string answer = json{{"ok", false}, {"message", row.name}}.dump();
    h.api.handleProtected(row.method, row.path,
                          [&](const TestApiServer::Request&) { return TestApiServer::Answer{.body = answer}; });
    const std::size_t before = h.server.requests().size();

    EXPECT_EQ(row.call(h.client), answer);

    // The request, after a challenge fetch unless the last one still serves.
    auto requests = h.server.requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    std::erase_if(requests, [](const test::Recorded& r) { return r.path == "/api/proof/challenge"; });
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, row.method);
    EXPECT_EQ(sent.path, h.api.path(row.path));
    EXPECT_EQ(sent.query, row.query);
    EXPECT_EQ(sent.header("Authorization"), bearer);
    EXPECT_EQ(sent.header("Content-Type").has_value(), row.body.has_value());
    if (row.body) {
      EXPECT_EQ(sent.header("Content-Type"), "application/json");
      // Flags are integers, never booleans: json compares the two as unequal.
      EXPECT_EQ(json::parse(sent.body), *row.body);
    } else {
      EXPECT_EQ(sent.body, "");
    }
  }
  EXPECT_TRUE(h.api.proofFailures().empty());
  EXPECT_TRUE(h.reports().empty());
}

}  // namespace
}  // namespace halvora
