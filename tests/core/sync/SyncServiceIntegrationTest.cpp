#include "core/sync/SyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "support/APIClientHarness.h"
#include "support/LogWatch.h"
#include "support/SyncPrinters.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::Answer;
using Phase = SyncPhase;
using Snapshots = std::vector<SyncSnapshot>;

constexpr const char* kBatchPath = "/api/tracks/batch";
const std::string kStored = R"({"data":{"items":[{"status":"stored"}]}})";

SyncSnapshot running(int total, int done, int percent) {
  return {.phase = Phase::running,
          .total = total,
          .completed = done,
          .pending = total - done,
          .message = "Syncing offline activity… " + std::to_string(percent) + "%"};
}
SyncSnapshot failed(int total, int settled, int stuck) {
  return {.phase = Phase::error,
          .total = total,
          .completed = settled,
          .pending = stuck,
          .message = std::to_string(stuck) + " item(s) will retry automatically."};
}
SyncSnapshot succeeded(int total, int settled) {
  return {.phase = Phase::success,
          .total = total,
          .completed = settled,
          .message = "Your offline activity has been synced successfully."};
}

TrackPayload chunk(const std::string& label, std::optional<std::int64_t> taskId = 11) {
  return TrackPayload{.projectId = 3,
                      .taskId = taskId,
                      .startedAt = "2026-01-15 09:40:00",
                      .endedAt = "2026-01-15 09:50:00",
                      .timeInSeconds = 600,
                      .trackingSessionId = label};
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The service over real outboxes in a support folder of its own and a
// signed-in client against a loopback server whose "tracks/batch" stores
// every chunk unless a test scripts another answer.
class SyncServiceIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.server.handle("POST", kBatchPath, [](const test::Recorded&) { return Answer{.body = kStored}; });
    h.client.setSession(test::numberedSession(1));
    sync.onStatus = [this](const SyncSnapshot& snapshot) {
      std::lock_guard lock(mutex_);
      snapshots_.push_back(snapshot);
    };
  }

  void answer(std::initializer_list<Answer> answers) {
    for (const Answer& a : answers) h.server.script("POST", kBatchPath, a);
  }
  void queue(int n) {
    for (int i = 0; i < n; ++i) chunks.enqueue(chunk("c" + std::to_string(i)));
  }
  // The snapshots sent since the last call.
  Snapshots takeSnapshots() {
    std::lock_guard lock(mutex_);
    return std::exchange(snapshots_, {});
  }
  std::vector<ErrorTrackingEvent> reportsOf(const std::string& kind) const {
    std::vector<ErrorTrackingEvent> found;
    for (auto& event : h.reports())
      if (event.tag("kind") == kind) found.push_back(event);
    return found;
  }
  // The archive files' reasons ("(none)" when absent), in name order.
  std::vector<std::string> archivedReasons() const {
    std::vector<std::string> reasons;
    std::error_code ignored;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(support.path() / "rejected-tracks-zelt", ignored))
      files.push_back(entry.path());
    std::ranges::sort(files);
    for (const fs::path& file : files) {
      const json record = json::parse(readText(file));
      reasons.push_back(record.value("rejectReason", "(none)"));
    }
    return reasons;
  }

  test::APIClientHarness h;
  test::TempDir support;
  PendingTaskQueue tasks{support.path(), h.clock};
  ServerClock serverClock{h.clock, h.skew};
  OfflineQueue chunks{support.path(), h.clock, h.skew, serverClock, tasks};
  PendingIdleQueue idleReports{support.path(), h.client, h.user, tasks, h.clock};
  SyncService sync{h.client, chunks, idleReports, tasks, h.skew, h.clock};

 private:
  std::mutex mutex_;
  Snapshots snapshots_;
};

TEST_F(SyncServiceIntegrationTest, InterpretsSuccessBodies) {
  struct Row {
    const char* body;
    UploadVerdict verdict;
    std::optional<std::string> throttleKey{};      // of the one "sync_rejected" report
    std::map<std::string, std::string> context{};  // of that report
    std::optional<std::string> message{};          // of that report
    bool logged = false;                           // the IGNORED warning
  };
  const Row rows[] = {
      // Not the server's answer: sent again (a duplicate counts as delivered).
      {"not json", UploadVerdict::retry()},
      {"<html><body>502 Bad Gateway</body></html>", UploadVerdict::retry()},
      {"", UploadVerdict::retry()},
      {R"({"ok": true})", UploadVerdict::delivered()},
      {"[1]", UploadVerdict::delivered()},
      {R"({"data": 5})", UploadVerdict::delivered()},
      {R"({"data":{"items":[{"status":"STORED"}]}})", UploadVerdict::delivered()},
      {R"({"data":{"items":[{"status":"ignored","reason":"Duplicate_Started_AT"}]}})", UploadVerdict::delivered()},
      {R"({"data":{"items":[{"status":"Ignored"}]}})",
       UploadVerdict::rejected("ignored"),
       "sync-rejected:ignored",
       {{"status", "ignored"}, {"reason", ""}},
       "Server ignored chunk (time not billed): (none)",
       true},
      {R"({"data":{"items":[{"status":"ignored","reason":"Too_Old"}]}})",
       UploadVerdict::rejected("too_old"),
       "sync-rejected:too_old",
       {{"status", "ignored"}, {"reason", "too_old"}},
       "Server ignored chunk (time not billed): too_old",
       true},
      {R"({"data":{"items":[{"status":"validation_failed","reason":"Bad Minutes"}]}})",
       UploadVerdict::rejected("Bad Minutes"),
       "sync-rejected:validation_failed",
       {{"status", "validation_failed"}, {"reason", "Bad Minutes"}},
       "Server rejected chunk: validation_failed"},
      {R"({"data":{"items":[{"status":"UNRESOLVED_OFFLINE_REFERENCE","reason":7}]}})",
       UploadVerdict::rejected("unresolved_offline_reference"),
       "sync-rejected:unresolved_offline_reference",
       {{"status", "unresolved_offline_reference"}},
       "Server rejected chunk: unresolved_offline_reference"},
      {R"({"data":{"items":[{"status":"queued"}]}})", UploadVerdict::retry()},
      {R"({"data":{"items":[{"reason":"x"}]}})", UploadVerdict::retry()},
      {R"({"data":{"items":[{"status":5}]}})", UploadVerdict::retry()},
      // Only the first item counts.
      {R"({"data":{"items":[{"status":"stored"},{"status":"queued"}]}})", UploadVerdict::delivered()},
      // Without usable items the counters decide.
      {R"({"data":{"failed":1,"stored":3}})", UploadVerdict::retry()},
      {R"({"data":{"ignored":2}})", UploadVerdict::retry()},
      {R"({"data":{"ignored":2,"stored":0}})", UploadVerdict::retry()},
      {R"({"data":{"ignored":2,"stored":"3"}})", UploadVerdict::retry()},
      {R"({"data":{"stored":1,"ignored":2}})", UploadVerdict::delivered()},
      {R"({"data":{"failed":1.0}})", UploadVerdict::retry()},
      {R"({"data":{"failed":"1"}})", UploadVerdict::delivered()},
      {R"({"data":{"failed":0,"ignored":0}})", UploadVerdict::delivered()},
      {R"({"data":{"items":[]}})", UploadVerdict::delivered()},
      {R"({"data":{"items":[],"failed":2}})", UploadVerdict::retry()},
      {R"({"data":{"items":[{"status":"stored"},3],"failed":1}})", UploadVerdict::retry()},
      {R"({"data":{"items":{"status":"stored"},"ignored":1}})", UploadVerdict::retry()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    ErrorReporter::resetThrottleForTesting();
    const std::size_t before = h.reports().size();
    test::LogWatch log("Sync: server IGNORED chunk");

    EXPECT_EQ(SyncService::interpret(row.body).verdict, row.verdict);

    const auto reports = h.reports();
    std::vector<ErrorTrackingEvent> made(reports.begin() + static_cast<std::ptrdiff_t>(before), reports.end());
    ASSERT_EQ(made.size(), row.throttleKey ? 1u : 0u);
    if (row.throttleKey) {
      EXPECT_EQ(made[0].tag("kind"), "sync_rejected");
      EXPECT_EQ(made[0].message, row.message);
      EXPECT_EQ(test::contextOf(made[0]), row.context);
    }
    const auto entries = log.entries();
    if (row.logged) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0], "WARN Sync: server IGNORED chunk (time not billed) — reason=" +
                                std::string(row.message->substr(row.message->rfind(' ') + 1)));
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST_F(SyncServiceIntegrationTest, HttpAnswersBecomeVerdicts) {
  struct Row {
    const char* name;
    Answer answer;
    std::vector<std::string> archived;  // reasons
    std::size_t queued;
  };
  const Row rows[] = {
      {"409 is refused for good", {.status = 409}, {"http_409"}, 0},
      {"422 is refused for good", {.status = 422}, {"http_422"}, 0},
      {"400 is refused for good", {.status = 400}, {"http_400"}, 0},
      {"404 is refused for good", {.status = 404}, {"http_404"}, 0},
      {"503 is retried", {.status = 503}, {}, 1},
      {"500 is retried", {.status = 500}, {}, 1},
      {"a dropped connection is retried", {.drop = true}, {}, 1},
      {"an ignored chunk is archived with its reason",
       {.body = R"({"data":{"items":[{"status":"ignored","reason":"outside_window"}]}})"},
       {"outside_window"},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chunks.clearAll();
    std::error_code ignored;
    fs::remove_all(support.path() / "rejected-tracks-zelt", ignored);
    const std::size_t before = h.requestsTo(kBatchPath).size();
    chunks.enqueue(chunk("x"));
    answer({row.answer});

    sync.flush();

    EXPECT_EQ(archivedReasons(), row.archived);
    EXPECT_EQ(chunks.count(), row.queued);
    const auto requests = h.requestsTo(kBatchPath);
    ASSERT_EQ(requests.size(), before + 1);
    const json body = json::parse(requests.back().body);
    EXPECT_EQ(body, (json{{"tracks", json::array({json(chunk("x"))})}}));
  }
}

TEST_F(SyncServiceIntegrationTest, ServerTodayFollowsOnlyDeliveredChunksWithAWholeTotal) {
  std::vector<std::int64_t> totals;
  sync.onServerToday = [&](std::int64_t seconds) { totals.push_back(seconds); };
  answer({{.body = R"({"data":{"items":[{"status":"stored"}],"todaysTime":3600}})"},
          {.body = R"({"data":{"items":[{"status":"stored"}],"todaysTime":12.5}})"},
          {.body = R"({"data":{"items":[{"status":"stored"}]}})"},
          {.body = R"({"data":{"stored":1,"todaysTime":7200.0}})"},
          {.body = R"({"data":{"items":[{"status":"validation_failed"}],"todaysTime":99}})"}});
  queue(5);

  sync.flush();

  EXPECT_EQ(totals, (std::vector<std::int64_t>{3600, 7200}));
  EXPECT_EQ(chunks.count(), 0u);
}

TEST_F(SyncServiceIntegrationTest, TaskHookRunsOnlyWhileTasksAreQueued) {
  int hooks = 0;
  sync.onBeforeDrain = [&] { ++hooks; };
  sync.flush();
  EXPECT_EQ(hooks, 0);

  tasks.enqueue(
      PendingTask{.localId = "local-1", .projectId = 3, .title = "Offline", .createdAt = "2026-01-15 09:00:00"});
  sync.flush();
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(takeSnapshots().empty());
}

TEST_F(SyncServiceIntegrationTest, BacklogDecidesWhichSnapshotsAreSent) {
  // Flag clear: 5 chunks, 3 settled, 2 stuck.
  queue(5);
  answer({{.body = kStored}, {.body = kStored}, {.body = kStored}, {.status = 503}});
  sync.flush();
  EXPECT_EQ(takeSnapshots(), Snapshots{failed(5, 3, 2)});

  // An empty outbox changes nothing, the flag included.
  chunks.clearAll();
  sync.flush();
  EXPECT_TRUE(takeSnapshots().empty());

  // Flag set: 3 chunks, all delivered.
  queue(3);
  sync.flush();
  EXPECT_EQ(takeSnapshots(),
            (Snapshots{running(3, 0, 0), running(3, 1, 33), running(3, 2, 67), running(3, 3, 100), succeeded(3, 3)}));

  // Flag cleared: a clean pass is silent.
  queue(2);
  sync.flush();
  EXPECT_TRUE(takeSnapshots().empty());
}

TEST_F(SyncServiceIntegrationTest, PercentageRoundsHalfAwayFromZero) {
  queue(8);
  answer({{.status = 503}});
  sync.flush();
  ASSERT_EQ(takeSnapshots(), Snapshots{failed(8, 0, 8)});

  answer({{.body = kStored}, {.status = 503}});
  sync.flush();
  EXPECT_EQ(takeSnapshots(), (Snapshots{running(8, 0, 0), running(8, 1, 13), failed(8, 1, 7)}));
}

TEST_F(SyncServiceIntegrationTest, ChunksAddedDuringThePassAreDrainedToo) {
  queue(1);
  answer({{.status = 503}});
  sync.flush();
  takeSnapshots();

  // The server's answer to the first upload arrives after the tracker cut
  // another chunk.
  bool added = false;
  sync.onServerToday = [&](std::int64_t) {
    if (!std::exchange(added, true)) chunks.enqueue(chunk("late"));
  };
  h.server.handle("POST", kBatchPath, [](const test::Recorded&) {
    return Answer{.body = R"({"data":{"items":[{"status":"stored"}],"todaysTime":1}})"};
  });
  sync.flush();

  const SyncSnapshot over{
      .phase = Phase::running, .total = 1, .completed = 2, .pending = -1, .message = "Syncing offline activity… 100%"};
  EXPECT_EQ(takeSnapshots(), (Snapshots{running(1, 0, 0), running(1, 1, 100), over, succeeded(1, 2)}));
}

TEST_F(SyncServiceIntegrationTest, ChunksHeldForUnsyncedTasksAreNotStuck) {
  queue(1);
  answer({{.status = 503}});
  sync.flush();
  takeSnapshots();

  chunks.clearAll();
  chunks.enqueue(chunk("held", PendingTaskQueue::placeholderId("local-9")));
  sync.flush();
  EXPECT_EQ(takeSnapshots(), (Snapshots{running(1, 0, 0), succeeded(1, 0)}));

  // The flag is clear again.
  sync.flush();
  EXPECT_TRUE(takeSnapshots().empty());
}

// Stall passes: stuck chunks, nothing settled, the server heard, at least
// 60 s of awake time after the last counted one.
TEST_F(SyncServiceIntegrationTest, ThreeCountedStallPassesReportOnce) {
  h.server.handle("POST", kBatchPath, [](const test::Recorded&) { return Answer{.status = 503}; });
  queue(2);
  test::LogWatch log("Sync: STALLED");

  sync.flush();  // 1
  h.clock.advance(59s);
  sync.flush();  // too soon: neither counts nor resets
  h.clock.advance(1s);
  sync.flush();  // 2
  h.clock.advance(60s);
  answer({{.drop = true}});
  sync.flush();  // offline: neither counts nor resets
  EXPECT_TRUE(reportsOf("sync_stalled").empty());
  sync.flush();  // 3

  auto stalls = reportsOf("sync_stalled");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(stalls[0].message, "Queue wedged: 3 consecutive drains delivered 0 of 2 queued item(s)");
  EXPECT_EQ(test::contextOf(stalls[0]), (std::map<std::string, std::string>{
                                            {"pending", "2"},
                                            {"retry_why", "http_503"},
                                            {"clock_hold", "false"},
                                            {"skew_seconds", "0"},
                                        }));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Sync: STALLED — 3 consecutive drains delivered nothing, "
                                                    "2 queued (clockHold=false)"});

  // A fourth counted pass does not report again.
  ErrorReporter::resetThrottleForTesting();
  h.clock.advance(60s);
  sync.flush();
  EXPECT_EQ(reportsOf("sync_stalled").size(), 1u);

  // One settled chunk resets the count: three more counted passes report.
  answer({{.body = kStored}});
  h.clock.advance(60s);
  sync.flush();
  for (int pass = 1; pass <= 3; ++pass) {
    h.clock.advance(60s);
    sync.flush();
    EXPECT_EQ(reportsOf("sync_stalled").size(), pass < 3 ? 1u : 2u) << "pass " << pass;
  }
  EXPECT_EQ(test::contextOf(reportsOf("sync_stalled")[1]).at("pending"), "1");
}

TEST_F(SyncServiceIntegrationTest, StallReportNamesTheLatestRetryCause) {
  queue(1);
  const Answer passes[] = {
      {.status = 502},
      {.status = 500},
      {.body = R"({"data":{"failed":1}})"},
  };
  for (const Answer& pass : passes) {
    answer({pass});
    sync.flush();
    h.clock.advance(60s);
  }
  const auto stalls = reportsOf("sync_stalled");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(test::contextOf(stalls[0]).at("retry_why"), "server_said_retry");
}

// User 42's chunk, or idle report, meets a proof retry whose refresh is held
// at the server while 42 signs out (the chunks parked for 42) and user 7
// signs in. Whatever the held refresh then answers, nothing of 42's goes out
// under 7's session and nobody is signed out: the item waits for 42 and is
// delivered once, under 42's session, after 42's next sign-in.
TEST_F(SyncServiceIntegrationTest, WorkOfAUserWhoSignsOutDuringItsUploadWaitsForThem) {
  constexpr std::int64_t ada = 42;
  constexpr std::int64_t bob = 7;
  const Session bobs{.accessToken = "70|BobSecret", .refreshToken = "BobRefresh", .userId = bob};
  h.server.handle("POST", "/api/tracks/store-idle-track", [](const test::Recorded&) { return Answer{.body = "{}"}; });
  const std::pair<const char*, std::optional<Answer>> refreshes[] = {
      {"refresh 503", Answer{.status = 503}},
      {"refresh 200", std::nullopt},
      {"refresh 401", Answer{.status = 401}},
  };
  int sessions = 0;
  for (const bool idleReport : {false, true}) {
    for (const auto& [refreshName, refresh] : refreshes) {
      SCOPED_TRACE(std::string(idleReport ? "idle report, " : "chunk, ") + refreshName);
      const std::string path = idleReport ? "/api/tracks/store-idle-track" : kBatchPath;
      const std::size_t sentBefore = h.requestsTo(path).size();
      h.client.setSession(test::numberedSession(++sessions));
      const std::string adaToken = *h.client.sessionToken();
      if (idleReport) {
        idleReports.enqueue(IdleTrackRequest{.projectId = 3, .idleStartedAt = "2026-01-15 09:40:00",
                                             .idleEndedAt = "2026-01-15 09:45:00", .timeInSeconds = 300},
                            ada);
      } else {
        chunks.enqueue(chunk("ada"));
      }
      h.server.script("POST", path, {.status = 428, .body = R"({"remark":"proof_retry"})"});
      if (refresh) h.server.script("POST", "/api/auth/refresh", *refresh);
      auto gate = std::make_shared<test::Gate>();
      auto refreshesSent = std::make_shared<std::atomic<int>>(0);
      h.http.beforeSend = [gate, refreshesSent](HttpRequest& request) {
        if (request.url.ends_with("/auth/refresh") && ++*refreshesSent == 1) gate->pass();
      };

      auto pass = std::async(std::launch::async, [&] { sync.flush(); });
      ASSERT_TRUE(gate->waitForArrivals(1));
      chunks.parkAll(ada);
      h.logout();
      h.client.setSession(bobs);
      chunks.unpark(bob);
      gate->open();
      pass.get();
      sync.flush();  // 7's own pass

      EXPECT_EQ(h.requestsTo(path).size(), sentBefore + 1);
      EXPECT_EQ(h.requestsTo(path).at(sentBefore).header("Authorization"), "Bearer " + adaToken);
      for (const auto& request : h.server.requests())
        EXPECT_NE(request.header("Authorization"), "Bearer " + bobs.accessToken) << request.path;
      EXPECT_TRUE(h.forcedLogouts().empty());
      EXPECT_EQ(chunks.count(), 0u);

      // 42 signs in again.
      h.logout();
      h.client.setSession(test::numberedSession(++sessions));
      chunks.unpark(ada);
      sync.flush();
      const auto sent = h.requestsTo(path);
      EXPECT_EQ(sent.size(), sentBefore + 2);
      EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + *h.client.sessionToken());
      EXPECT_EQ(chunks.count(), 0u);
      EXPECT_TRUE(archivedReasons().empty());
      h.logout();
    }
  }
  h.http.beforeSend = nullptr;
}

}  // namespace
}  // namespace halvora
