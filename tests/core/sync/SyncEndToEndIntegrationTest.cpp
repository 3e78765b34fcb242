// The whole delivery path against the loopback API server, which checks the
// device proof of every request: offline-created task, idle reports and
// chunks go out through real outboxes, a real API client and the sync
// service, across scripted answers and a restart of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/session/CurrentUserContext.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/sync/SyncService.h"
#include "platform/http/CurlHttpClient.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/SyncPrinters.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::TestApiServer;
using Answer = TestApiServer::Answer;
using Labels = std::vector<std::string>;
using Snapshots = std::vector<SyncSnapshot>;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Answers a protected endpoint per record, named by one member of the body:
// each name's scripted answers are used in order, then `fallback`.
class AnswersByName {
 public:
  using Name = std::function<std::string(const json& body)>;

  AnswersByName(Name name, Answer fallback) : name_(std::move(name)), fallback_(std::move(fallback)) {}

  void script(const std::string& name, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    for (Answer& a : answers) scripted_[name].push_back(std::move(a));
  }
  // Every name received, in order.
  Labels received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  TestApiServer::Handler handler() {
    return [this](const TestApiServer::Request& request) {
      const std::string name = name_(json::parse(request.body));
      std::lock_guard lock(mutex_);
      received_.push_back(name);
      std::deque<Answer>& queued = scripted_[name];
      if (queued.empty()) return fallback_;
      Answer answer = queued.front();
      queued.pop_front();
      return answer;
    };
  }

 private:
  Name name_;
  Answer fallback_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> scripted_;
  Labels received_;
};

Answer item(const std::string& status, const std::string& reason = "", const std::string& extra = "") {
  json first = {{"status", status}};
  if (!reason.empty()) first["reason"] = reason;
  json data = {{"items", json::array({first})}};
  if (!extra.empty()) data.update(json::parse(extra));
  return {.body = json{{"data", data}}.dump()};
}

// One run of the process: every store, the API client and the service
// built fresh over the same support folder and secret store, as after a
// restart.
struct Process {
  Process(test::FakeClock& clock, test::FakeSecretBackend& secrets, const fs::path& support, const std::string& baseUrl)
      : executor(clock),
        keychain(secrets, executor, support, [this] { return proof.fallbackEncryptionKey(); }),
        proof(keychain, support, clock),
        user(clock),
        client(baseUrl, http, keychain, proof, skew, user, clock),
        tasks(support, clock),
        serverClock(clock, skew),
        chunks(support, clock, skew, serverClock, tasks),
        idleReports(support, client, user, tasks, clock),
        sync(client, chunks, idleReports, tasks, skew, clock) {
    sync.onStatus = [this](const SyncSnapshot& snapshot) {
      std::lock_guard lock(mutex);
      snapshots.push_back(snapshot);
    };
    sync.onServerToday = [this](std::int64_t seconds) { todays.push_back(seconds); };
    // What the application state does before a drain: offer each queued
    // task to the server, record its id, and drop it from the queue.
    sync.onBeforeDrain = [this] {
      for (const PendingTask& task : tasks.all()) {
        try {
          const std::string body =
              client.postProtected("tasks/save", {{"title", task.title}, {"project_id", task.projectId}}, true);
          tasks.recordResolved(task.localId, json::parse(body).at("data").at("id").get<std::int64_t>());
          tasks.remove(task.localId);
        } catch (const std::exception&) {
          // Stays queued for the next pass.
        }
      }
    };
  }

  Snapshots takeSnapshots() {
    std::lock_guard lock(mutex);
    return std::exchange(snapshots, {});
  }

  test::TestExecutor executor;
  KeychainStore keychain;
  DeviceProof proof;
  // On the real clock: the loopback server's "Date" headers are real time.
  ClockSkewMonitor skew{Clock::system()};
  CurrentUserContext user;
  CurlHttpClient http;
  APIClient client;
  PendingTaskQueue tasks;
  ServerClock serverClock;
  OfflineQueue chunks;
  PendingIdleQueue idleReports;
  SyncService sync;

  std::mutex mutex;
  Snapshots snapshots;
  std::vector<std::int64_t> todays;
};

class SyncEndToEndIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static auto* reporterClock = new test::FakeClock();
    static auto* tracker = new test::RecordingErrorTrackingClient();
    static auto* reporterUser = new CurrentUserContext(*reporterClock);
    ErrorReporter::configure({.clock = reporterClock, .tracker = tracker, .user = reporterUser, .loggerUrl = ""});
  }

  void SetUp() override {
    ErrorReporter::resetThrottleForTesting();
    api.handleProtected("POST", "tracks/batch", chunkAnswers.handler());
    api.handleProtected("POST", "tracks/store-idle-track", idleAnswers.handler());
    api.handleProtected("POST", "tasks/save", taskAnswers.handler());
    run = std::make_unique<Process>(clock, secrets, support.path(), api.baseUrl());
    api.registerDeviceKey(run->proof.credentials().publicKeyB64Url);
    const TestApiServer::IssuedSession issued = api.startSession();
    run->client.setSession(
        Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 7});
  }

  void restart() {
    run.reset();
    run = std::make_unique<Process>(clock, secrets, support.path(), api.baseUrl());
    run->client.loadPersistedSession();
  }

  // "HH:MM:SS" of 2026-01-15 as wire text.
  static std::string at(const std::string& time) { return "2026-01-15 " + time; }

  static TrackPayload chunk(const std::string& label, const std::string& end, std::optional<std::int64_t> taskId = 11) {
    return TrackPayload{.projectId = 3,
                        .taskId = taskId,
                        .startedAt = at("09:40:00"),
                        .endedAt = at(end),
                        .timeInSeconds = 600,
                        .tracked = 600,
                        .trackingSessionId = label};
  }
  static IdleTrackRequest idle(const std::string& label, std::optional<std::int64_t> taskId = 11) {
    return {.projectId = 3,
            .taskId = taskId,
            .idleStartedAt = label,
            .idleEndedAt = at("09:45:00"),
            .timeInSeconds = 300,
            .resumed = true};
  }

  // The labels of the chunks in the queue file, in order, with their task ids.
  Labels queueFile() const {
    Labels out;
    for (const json& c : json::parse(readText(support.path() / "track-queue.json"))) {
      out.push_back(c.at("tracking_session_id").get<std::string>() + ":" + c.at("task_id").dump());
    }
    return out;
  }
  // The labels of the idle reports in their file; empty when it is gone.
  Labels idleFile() const {
    Labels out;
    const fs::path file = support.path() / "pending-idle-zelt.json";
    if (!fs::exists(file)) return out;
    for (const json& i : json::parse(readText(file)))
      out.push_back(i.at("request").at("idle_started_at").get<std::string>());
    return out;
  }
  // label -> reason of every archived chunk.
  std::map<std::string, std::string> archive() const {
    std::map<std::string, std::string> out;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(support.path() / "rejected-tracks-zelt", ignored)) {
      EXPECT_TRUE(entry.path().filename().string().starts_with("rejected-"));
      const json record = json::parse(readText(entry.path()));
      out[record.at("payload").at("tracking_session_id").get<std::string>()] = record.value("rejectReason", "(none)");
    }
    return out;
  }
  // What the server received for one endpoint, in order, each as label and task id.
  Labels sent(const std::string& endpoint) {
    Labels out;
    for (const auto& request : api.http().requests()) {
      if (request.path != api.path(endpoint)) continue;
      const json body = json::parse(request.body);
      const json& record = endpoint == "tracks/batch" ? body.at("tracks").at(0) : body;
      const std::string label = endpoint == "tracks/batch" ? record.at("tracking_session_id").get<std::string>()
                                                           : record.at("idle_started_at").get<std::string>();
      out.push_back(label + ":" + (record.contains("task_id") ? record.at("task_id").dump() : "-"));
    }
    return out;
  }

  test::FakeClock clock;  // 2026-01-15 10:00:00
  test::FakeSecretBackend secrets;
  test::TempDir support;
  AnswersByName chunkAnswers{
      [](const json& body) { return body.at("tracks").at(0).at("tracking_session_id").get<std::string>(); },
      item("stored")};
  AnswersByName idleAnswers{[](const json& body) { return body.at("idle_started_at").get<std::string>(); },
                            Answer{.body = "{}"}};
  AnswersByName taskAnswers{[](const json& body) { return body.at("title").get<std::string>(); },
                            Answer{.body = R"({"data":{"id":812}})"}};
  TestApiServer api{clock};
  std::unique_ptr<Process> run;
};

TEST_F(SyncEndToEndIntegrationTest, PassesSortEveryAnswerAndARestartFinishesTheJob) {
  const std::int64_t placeholder = PendingTaskQueue::placeholderId("offline_1");
  run->tasks.enqueue(
      PendingTask{.localId = "offline_1", .projectId = 3, .title = "Written offline", .createdAt = at("09:30:00")});
  run->idleReports.enqueue(idle("I1"), 7);
  run->idleReports.enqueue(idle("I2", placeholder), 7);
  run->idleReports.enqueue(idle("I3"), 7);
  run->idleReports.enqueue(idle("I4"), 7);
  run->idleReports.enqueue(idle("I5"), 9);  // another user's: waits for them
  for (const TrackPayload& c :
       {chunk("A", "09:50:00"), chunk("B", "09:50:00", placeholder), chunk("C", "09:50:00"), chunk("D", "09:50:00"),
        chunk("E", "09:50:00"), chunk("F", "09:50:00"), chunk("G", "10:05:00"), chunk("H", "09:50:00")}) {
    run->chunks.enqueue(c);
  }
  taskAnswers.script("Written offline", {{.status = 503}});
  idleAnswers.script("I3", {{.status = 409}, {.status = 409}, {.status = 409}});
  chunkAnswers.script("A", {item("stored", "", R"({"todaysTime":600})")});
  chunkAnswers.script("C", {item("ignored", "Outside_Window")});
  chunkAnswers.script("D", {item("validation_failed", "minutes_mismatch")});
  chunkAnswers.script("E", {{.status = 409}});
  chunkAnswers.script("F", {{.drop = true}});
  chunkAnswers.script("H", {{.status = 503}});

  // Pass 1: the task cannot be sent, so B waits behind the others; the
  // refused idle report does not hold back the one after it; F's dropped
  // connection ends the drain.
  run->sync.flush();
  EXPECT_EQ(sent("tracks/store-idle-track"), (Labels{"I1:11", "I3:11", "I4:11"}));
  EXPECT_EQ(idleFile(), (Labels{"I2", "I3", "I5"}));
  EXPECT_EQ(sent("tracks/batch"), (Labels{"A:11", "C:11", "D:11", "E:11", "F:11"}));
  EXPECT_EQ(queueFile(), (Labels{"G:11", "H:11", "B:" + std::to_string(placeholder), "F:11"}));
  EXPECT_EQ(archive(), (std::map<std::string, std::string>{
                           {"C", "outside_window"}, {"D", "minutes_mismatch"}, {"E", "http_409"}}));
  EXPECT_EQ(run->takeSnapshots(), (Snapshots{{.phase = SyncPhase::error,
                                              .total = 8,
                                              .completed = 4,
                                              .pending = 3,
                                              .message = "3 item(s) will retry automatically."}}));
  EXPECT_EQ(run->todays, std::vector<std::int64_t>{600});

  // Pass 2: the task goes out and its placeholder resolves to 812, which the
  // idle report takes; G, ended 5 minutes ahead of the server, holds the
  // drain before any chunk is sent.
  run->sync.flush();
  EXPECT_EQ(readText(support.path() / "task-queue.json"), "[]");
  EXPECT_EQ(json::parse(readText(support.path() / "task-id-map-zelt.json")),
            (json{{std::to_string(placeholder), 812}}));
  EXPECT_EQ(sent("tracks/store-idle-track"), (Labels{"I1:11", "I3:11", "I4:11", "I2:812", "I3:11"}));
  EXPECT_EQ(idleFile(), (Labels{"I3", "I5"}));
  EXPECT_EQ(sent("tracks/batch").size(), 5u);
  EXPECT_TRUE(run->skew.isHolding());
  const SyncSnapshot start4{
      .phase = SyncPhase::running, .total = 4, .pending = 4, .message = "Syncing offline activity… 0%"};
  EXPECT_EQ(
      run->takeSnapshots(),
      (Snapshots{
          start4,
          {.phase = SyncPhase::error, .total = 4, .pending = 4, .message = "4 item(s) will retry automatically."}}));

  // Pass 3, two minutes on: G is within reach and goes; H's 503 ends the drain.
  clock.advance(2min);
  run->sync.flush();
  EXPECT_FALSE(run->skew.isHolding());
  EXPECT_EQ(sent("tracks/batch"), (Labels{"A:11", "C:11", "D:11", "E:11", "F:11", "G:11", "H:11"}));
  EXPECT_EQ(queueFile(), (Labels{"B:" + std::to_string(placeholder), "F:11", "H:11"}));
  EXPECT_EQ(run->takeSnapshots(), (Snapshots{start4,
                                             {.phase = SyncPhase::running,
                                              .total = 4,
                                              .completed = 1,
                                              .pending = 3,
                                              .message = "Syncing offline activity… 25%"},
                                             {.phase = SyncPhase::error,
                                              .total = 4,
                                              .completed = 1,
                                              .pending = 3,
                                              .message = "3 item(s) will retry automatically."}}));

  // Restart: the new run finds the same queue, map, idle reports and
  // archive, and with the server answering again delivers everything. Its
  // backlog flag starts clear, so the pass is silent.
  restart();
  EXPECT_EQ(run->chunks.count(), 3u);
  run->sync.flush();
  EXPECT_EQ(sent("tracks/batch"),
            (Labels{"A:11", "C:11", "D:11", "E:11", "F:11", "G:11", "H:11", "B:812", "F:11", "H:11"}));
  EXPECT_EQ(queueFile(), Labels{});
  EXPECT_EQ(idleFile(), Labels{"I5"});
  EXPECT_EQ(sent("tracks/store-idle-track").back(), "I3:11");
  EXPECT_EQ(archive().size(), 3u);
  EXPECT_TRUE(run->takeSnapshots().empty());

  // The other user's report goes out once they sign in.
  run->user.setUserId(9);
  run->sync.flush();
  EXPECT_EQ(idleFile(), Labels{});
  EXPECT_FALSE(fs::exists(support.path() / "pending-idle-zelt.json"));
  EXPECT_EQ(sent("tracks/store-idle-track").back(), "I5:11");

  for (const auto& rejection : api.proofFailures()) ADD_FAILURE() << "proof refused: " << rejection.path;
}

}  // namespace
}  // namespace halvora
