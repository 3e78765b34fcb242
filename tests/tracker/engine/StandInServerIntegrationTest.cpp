// The stand-in organisation server, driven as the agent drives it: the real
// API client with its device proofs, over TLS it trusts only through the
// stand-in's own authority.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/api/APIError.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/config/AppConfig.h"
#include "core/models/IdleTrackRequest.h"
#include "core/models/TrackPayload.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/HttpRequest.h"
#include "platform/time/TimeFormat.h"
#include "tracker/engine/ChunkBuilder.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/JsonLinesFile.h"

namespace halvora {
namespace {

using nlohmann::json;
using test::JsonLinesFile;
using test::StandInProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// The agent's API client and its device key, pointed at a running stand-in.
struct Agent {
  explicit Agent(const StandInProcess& server)
      : http(CurlHttpClient::kDefaultMaxResponseBytes, server.ready()["ca"].get<std::string>()),
        client(server.ready()["api"].get<std::string>(), http, keychain, proof, skew, user, clock) {
    // Proof time stamps are checked against the server's real clock.
    clock.setWall(Clock::system().now());
  }

  // A protected GET, or how it failed: "http <status>" or "transport".
  std::string settingsOutcome() {
    try {
      client.getSettings();
      return "ok";
    } catch (const APIError& error) {
      return error.kind() == APIError::Kind::http ? "http " + std::to_string(error.status()) : "api error";
    } catch (const std::exception&) {
      return "transport";
    }
  }

  test::FakeClock clock;
  test::TempDir dir;
  test::FakeSecretBackend secrets;
  test::TestExecutor executor{clock};
  KeychainStore keychain{secrets, executor, dir.path(), [this] { return proof.fallbackEncryptionKey(); }};
  DeviceProof proof{keychain, dir.path(), clock};
  ClockSkewMonitor skew{Clock::system()};
  CurrentUserContext user{clock};
  CurlHttpClient http;
  APIClient client;
};

// A minute's chunk of session "s1" linked to `prev`, its hash as the agent
// computes it.
json chunkStartingAt(const std::string& startedAt,
                     const std::string& prev = std::string(ChunkBuilder::kGenesisHash)) {
  json chunk = {{"project_id", 1},        {"task_id", 11},         {"started_at", startedAt},
                {"ended_at", startedAt},  {"time_in_seconds", 60}, {"total_time", 60},
                {"mouse_counts", 12},     {"keyboard_counts", 34}, {"subtract_seconds", 0},
                {"tracked", 60},          {"input_tracked", 60},   {"overall", 60},
                {"tracking_session_id", "s1"}, {"prev_hash", prev}};
  chunk["chunk_hash"] = ChunkBuilder::computeChunkHash("s1", prev, chunk.get<TrackPayload>());
  return chunk;
}

json post(Agent& agent, const std::string& path, const json& body) {
  return json::parse(agent.client.postProtected(path, body, true));
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StandInServerIntegrationTest, SeededOrganisationAnswersEveryEndpointAndRecordsWhatArrived) {
  test::TempDir folder;
  StandInProcess server(folder.path());
  Agent agent(server);
  const std::string username = server.ready()["username"];
  const std::string password = server.ready()["password"];

  EXPECT_THROW(agent.client.login(username, "wrong"), APIError);
  const Session session = agent.client.login(username, password);

  const json settings = json::parse(agent.client.getSettings());
  EXPECT_EQ(settings["data"]["user"]["screenshot_time"], 20);
  const json projects = json::parse(agent.client.getProtected("projects"));
  ASSERT_EQ(projects["data"]["projects"].size(), 2u);
  const json tasks = json::parse(agent.client.getTasks(1, false));
  EXPECT_GE(tasks["data"]["tasks"].size(), 2u);
  // The board's stage words are those the agent acts on: starting a task of
  // a "todo" section offers to move it to the first "progress" one.
  std::vector<std::string> stages;
  for (const json& section : tasks["data"]["sections"]) stages.push_back(section.value("stage", ""));
  EXPECT_EQ(stages, (std::vector<std::string>{"todo", "progress", "done"}));

  const json made = json::parse(agent.client.createTask(1, "Stand-in task"));
  const std::int64_t newTask = made["data"]["task"]["id"];
  const json completed = json::parse(agent.client.completeTask(newTask, true));
  EXPECT_EQ(completed["data"]["completed"], true);
  EXPECT_EQ(json::parse(agent.client.archiveTask(11, true))["status"], "success");
  EXPECT_EQ(json::parse(agent.client.getTasks(1, true))["data"]["tasks"][0]["id"], 11);

  const WallTime minute = Clock::system().now();
  const std::string startedAt = TimeFormat::iso8601(minute);
  const json first = post(agent, "tracks/batch", {{"tracks", {chunkStartingAt(startedAt)}}});
  EXPECT_EQ(first["data"]["items"][0]["status"], "stored");
  EXPECT_EQ(first["data"]["todaysTime"], 60);
  const json again = post(agent, "tracks/batch", {{"tracks", {chunkStartingAt(startedAt)}}});
  EXPECT_EQ(again["data"]["items"][0], (json{{"status", "ignored"}, {"reason", "duplicate_started_at"}}));
  EXPECT_EQ(json::parse(agent.client.getProtected("projects"))["data"]["projects"][0]["total_work_time"], 60);
  const json next = chunkStartingAt(TimeFormat::iso8601(minute + std::chrono::minutes(1)),
                                    chunkStartingAt(startedAt)["chunk_hash"]);
  json tampered = chunkStartingAt(TimeFormat::iso8601(minute + std::chrono::minutes(2)), next["chunk_hash"]);
  tampered["keyboard_counts"] = 35;
  json unlinked = chunkStartingAt(TimeFormat::iso8601(minute + std::chrono::minutes(3)), next["chunk_hash"]);
  for (const json& chunk : {next, tampered, unlinked}) post(agent, "tracks/batch", {{"tracks", {chunk}}});

  agent.client.postIdleTrack({.projectId = 1, .taskId = 12, .idleStartedAt = startedAt, .idleEndedAt = startedAt,
                              .timeInSeconds = 200, .resumed = true});
  agent.client.postProtectedMultipart("tracks/screenshot", {{"project_id", "1"}, {"task_id", "12"}}, "screenshots[]",
                                      "shot.webp", "RIFF....WEBP", "image/webp");
  post(agent, "client/permission", {{"permission", "input"}, {"granted", true}});
  post(agent, "platform-info", {{"os", "linux"}});

  // The update feed names the running version: nothing to install.
  HttpRequest feed{.url = server.ready()["origin"].get<std::string>() + "/update/mac-zelt/latest.json"};
  EXPECT_EQ(json::parse(agent.http.send(feed).body)["version"], AppConfig::appVersion());

  const std::vector<json> chunks = JsonLinesFile::read(folder / "chunks.jsonl");
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0]["chunk"], chunkStartingAt(startedAt));
  EXPECT_EQ(chunks[0]["item"]["status"], "stored");
  EXPECT_EQ(chunks[1]["item"]["status"], "ignored");
  const auto chain = [](bool hash, bool follows) { return json{{"hash", hash}, {"follows", follows}}; };
  EXPECT_EQ(chunks[0]["chain"], chain(true, true));
  EXPECT_EQ(chunks[2]["chain"], chain(true, true));
  EXPECT_EQ(chunks[3]["chain"], chain(false, true)) << "a count changed after hashing";
  // Linked to the chunk before the tampered one, which is the last stored.
  EXPECT_EQ(chunks[4]["chain"], chain(true, false));
  const std::vector<json> shots = JsonLinesFile::read(folder / "screenshots.jsonl");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]["fields"]["task_id"], "12");
  EXPECT_EQ(fileText(shots[0]["files"][0]["saved"].get<std::string>()), "RIFF....WEBP");

  std::vector<std::string> paths;
  for (const json& request : JsonLinesFile::read(folder / "requests.jsonl")) {
    paths.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
    const bool refusedLogin = request["path"] == "/api/login" && request["status"] == 401;
    if (!refusedLogin) {
      EXPECT_LT(request["status"], 300) << request.dump();
    }
  }
  for (const char* expected : {"POST /api/login", "POST /api/proof/challenge", "GET /api/util/settings",
                               "GET /api/projects", "GET /api/projects/1/tasks", "POST /api/tasks/save",
                               "POST /api/tasks/11/archive", "POST /api/tracks/batch",
                               "POST /api/tracks/store-idle-track", "POST /api/tracks/screenshot",
                               "POST /api/client/permission", "POST /api/platform-info",
                               "GET /update/mac-zelt/latest.json"}) {
    EXPECT_THAT(paths, ::testing::Contains(std::string(expected)));
  }
  const std::string recorded = fileText(folder / "requests.jsonl");
  EXPECT_THAT(recorded, Not(HasSubstr(password)));
  EXPECT_THAT(recorded, Not(HasSubstr(session.accessToken)));
  EXPECT_THAT(recorded, Not(HasSubstr(session.refreshToken)));
}

TEST(StandInServerIntegrationTest, FaultsLastTheirTimeAndTheServerAnswersWellAfter) {
  test::TempDir folder;
  StandInProcess server(folder.path());
  Agent agent(server);
  agent.client.login(server.ready()["username"], server.ready()["password"]);
  const auto order = [&](const json& fault) {
    HttpRequest request{.method = "POST",
                        .url = server.ready()["origin"].get<std::string>() + "/control/fault",
                        .headers = {{"Content-Type", "application/json"}},
                        .body = fault.dump()};
    return json::parse(agent.http.send(request).body);
  };

  order({{"mode", "error"}});
  EXPECT_EQ(agent.settingsOutcome(), "http 500");
  order({{"mode", "garbage"}});
  EXPECT_THROW(json::parse(agent.client.getSettings()), json::parse_error);
  order({{"mode", "refuse_proofs"}});
  EXPECT_NE(agent.settingsOutcome(), "ok");
  order({{"mode", "slow"}, {"delay_ms", 1500}});
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(agent.settingsOutcome(), "ok");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));

  EXPECT_EQ(order({{"mode", "error"}, {"seconds", 1}})["seconds"], 1);
  EXPECT_EQ(agent.settingsOutcome(), "http 500");
  // Its second runs out on the server's own clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(agent.settingsOutcome(), "ok");
  EXPECT_EQ(order({{"mode", "nonsense"}}).value("message", ""), "unknown mode nonsense");

  std::vector<std::string> faults;
  for (const json& request : JsonLinesFile::read(folder / "requests.jsonl")) {
    if (request.contains("fault")) faults.push_back(request["fault"]);
  }
  EXPECT_THAT(faults, ::testing::IsSupersetOf({"error", "garbage", "refuse_proofs", "slow"}));
}

TEST(StandInServerIntegrationTest, StartedAgainOnItsFolderItKeepsTheSessionAndTheChunksItHolds) {
  test::TempDir folder;
  std::optional<StandInProcess> server(std::in_place, folder.path());
  const StandInProcess::Options ports{.apiPort = server->port("origin"), .socketPort = server->port("socket")};
  Agent agent(*server);
  agent.client.login(server->ready()["username"], server->ready()["password"]);
  const std::string startedAt = TimeFormat::iso8601(Clock::system().now());
  EXPECT_EQ(post(agent, "tracks/batch", {{"tracks", {chunkStartingAt(startedAt)}}})["data"]["items"][0]["status"],
            "stored");
  const std::string firstAuthority = fileText(server->ready()["ca"].get<std::string>());

  EXPECT_TRUE(server->stop());
  // Started again at another screenshot pace, which the settings then carry.
  server.emplace(folder.path(), StandInProcess::Options{ports.apiPort, ports.socketPort, 600});
  // A new authority, read afresh by the client from the same file.
  EXPECT_NE(fileText(server->ready()["ca"].get<std::string>()), firstAuthority);
  EXPECT_EQ(agent.settingsOutcome(), "ok");
  EXPECT_EQ(json::parse(agent.client.getSettings())["data"]["user"]["screenshot_time"], 600);
  EXPECT_EQ(post(agent, "tracks/batch", {{"tracks", {chunkStartingAt(startedAt)}}})["data"]["items"][0]["reason"],
            "duplicate_started_at");
}

}  // namespace
}  // namespace halvora
