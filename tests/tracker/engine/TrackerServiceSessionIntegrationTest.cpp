// One scripted working session, end to end over a real outbox and the
// loopback API server: its chunk file, the idle report the server received
// and the callbacks the application saw must equal the golden files kept
// beside this test. Run with HALVORA_UPDATE_GOLDEN=1 to rewrite them after a
// deliberate change, and read the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/sync/SyncService.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/http/CurlHttpClient.h"
#include "support/TestApiServer.h"
#include "tracker/engine/TrackerHarness.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::at;
using namespace std::chrono_literals;

fs::path goldenFolder() { return fs::path(HALVORA_TESTS_DIR) / "tracker/engine/golden"; }

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void expectGolden(const std::string& name, const std::string& actual) {
  const fs::path file = goldenFolder() / name;
  if (std::getenv("HALVORA_UPDATE_GOLDEN")) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
  }
  EXPECT_EQ(readText(file), actual) << "golden file " << file;
}

// Runs of ticks collapsed into one line each: how many, the first and the
// last values, so the file shows the flow rather than 2,700 lines.
std::string callbackText(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    if (!lines[i].starts_with("tick ")) {
      out += lines[i++] + "\n";
      continue;
    }
    std::size_t j = i;
    while (j < lines.size() && lines[j].starts_with("tick ")) ++j;
    out += "tick x" + std::to_string(j - i) + " first(" + lines[i].substr(5) + ") last(" + lines[j - 1].substr(5) + ")\n";
    i = j;
  }
  return out;
}

TEST(TrackerServiceSessionIntegrationTest, ScriptedSessionMatchesGoldenFiles) {
  test::TrackerHarness h(at("09:40:00"));
  // Real clocks for the server's dates: the loopback server stamps real time.
  ClockSkewMonitor liveSkew{Clock::system()};
  test::TestApiServer api;
  json idleReports = json::array();
  api.handleProtected("POST", "tracks/store-idle-track", [&](const test::TestApiServer::Request& request) {
    idleReports.push_back(json::parse(request.body));
    return test::TestApiServer::Answer{.body = "{}"};
  });
  CurlHttpClient http;
  APIClient live(api.baseUrl(), http, h.keychain, h.proof, liveSkew, h.user, h.clock);
  api.registerDeviceKey(h.proof.credentials().publicKeyB64Url);
  const auto issued = api.startSession();
  live.setSession(Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 7});
  h.postIdle = [&](const IdleTrackRequest& request) { live.postIdleTrack(request); };

  const WindowSnapshot editor{.appName = "Code", .title = "main.cpp — halvora", .url = {}, .website = {}};
  const WindowSnapshot docs{.appName = "Firefox",
                            .title = "Chunk format — Docs",
                            .url = "https://docs.example.com/chunks",
                            .website = "https://docs.example.com"};
  const WindowSnapshot mail{.appName = "Firefox",
                            .title = "Inbox",
                            .url = "https://mail.example.com/inbox",
                            .website = "https://mail.example.com"};
  // Bursts of typing and pointing with the odd second of neither.
  int second = 0;
  auto workUntil = [&](const std::string& until) {
    while (h.clock.now() < at(until)) {
      ++second;
      if (second % 7 == 6) {
        h.quietSeconds(1);
      } else {
        h.activeSecond(second % 3 == 0 ? 2 : 0, second % 2 == 0 ? 5 : 1);
      }
    }
  };

  h.window.show(editor);
  h.tracker->start(12, 345, 3600);
  workUntil("09:47:10");
  h.window.show(docs);
  workUntil("09:53:40");  // the first cadence flush comes at 600 + J credited seconds
  h.window.show(mail);
  workUntil("09:56:00");
  h.window.show(editor);
  workUntil("10:00:00");  // the last input
  while (!h.tracker->isIdle()) h.quietSeconds(1);
  ASSERT_EQ(h.clock.now(), at("10:03:00"));
  h.executor.advance(270s);  // the prompt waits
  h.tracker->resumeFromIdle();
  h.pump();
  workUntil("10:25:00");  // a second cadence flush on the way
  ASSERT_TRUE(h.tracker->stop().has_value());
  h.pump();

  expectGolden("session-track-queue.json", h.queueFile().dump(2) + "\n");
  expectGolden("session-idle-report.json", idleReports.dump(2) + "\n");
  expectGolden("session-callbacks.txt", callbackText(h.takeCallbacks()));
  EXPECT_FALSE(h.hasCheckpoint());
  EXPECT_TRUE(api.proofFailures().empty());
}

// A sync pass the server holds for as long as it likes does not keep the
// next flush's chunks out of the outbox file: appends never wait on a pass.
TEST(TrackerServiceSessionIntegrationTest, AHeldSyncPassDoesNotHoldBackTheNextChunks) {
  test::TrackerHarness h(at("10:00:00"));
  ClockSkewMonitor liveSkew{Clock::system()};
  test::TestApiServer api;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> arrived;
  std::atomic<int> uploads{0};
  api.handleProtected("POST", "tracks/batch", [&](const test::TestApiServer::Request&) {
    if (uploads++ == 0) arrived.set_value();
    released.wait_for(30s);
    return test::TestApiServer::Answer{.body = R"({"data":{"items":[{"status":"ok"}]}})"};
  });
  CurlHttpClient http;
  APIClient live(api.baseUrl(), http, h.keychain, h.proof, liveSkew, h.user, h.clock);
  api.registerDeviceKey(h.proof.credentials().publicKeyB64Url);
  const auto issued = api.startSession();
  live.setSession(Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 7});
  PendingIdleQueue idleReports(h.support.path(), live, h.user, h.tasks, h.clock);
  SyncService sync(live, h.outbox, idleReports, h.tasks, liveSkew, h.clock);
  WorkerPool pool;
  h.background = [&](Work work) { pool.post(std::move(work)); };
  h.syncPass = [&] { sync.flush(); };

  h.tracker->start(12, 345, 0);
  h.pump();
  h.activeSeconds(740);  // the cadence flush starts a pass, which the server holds
  ASSERT_EQ(arrived.get_future().wait_for(30s), std::future_status::ready);
  const std::size_t before = h.queued().size();
  ASSERT_GE(before, 1u);
  h.tracker->stop();
  h.pump();
  EXPECT_GT(h.queued().size(), before);
  EXPECT_FALSE(h.hasCheckpoint());
  release.set_value();
}

}  // namespace
}  // namespace halvora
