// While the device key cannot be read from the secret store, no protected
// request leaves the agent: the screenshot pass and the sync pass send
// nothing to the loopback server (which checks every proof), keep what they
// hold as after a network failure, and deliver it once the key reads again.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/sync/SyncService.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Ed25519Key.h"
#include "platform/secret/SecretStatus.h"
#include "platform/time/TimeFormat.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::ScreenshotServiceHarness;
using Op = test::FakeSecretBackend::Operation;

// An agent signed in as user 42 whose device key is in the secret store,
// restarted: the key has not been read in this run, and the store's
// look-ups fail (a locked keyring) until keyReadsAgain().
class DeviceKeyUnreadableIntegrationTest : public testing::Test {
 protected:
  DeviceKeyUnreadableIntegrationTest() {
    const Ed25519Key key = Ed25519Key::generate();
    h.api.secrets.seed(std::string(KeychainStore::kService), std::string(KeychainStore::kDeviceKeyAccount),
                       key.rawPrivate());
    h.api.api.registerDeviceKey(Crypto::base64UrlEncode(std::string(DeviceProof::kSpkiPrefix) + key.rawPublic()));
    const auto issued = h.api.api.startSession();
    h.api.client.setSession(
        Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 42});
    h.api.secrets.failAll(SecretStatus::interactionNotAllowed);
  }

  void keyReadsAgain() { h.api.secrets.clearFaults(); }

  // Every request the server received, whatever its path.
  std::size_t requestsReceived() const { return h.api.server.requests().size(); }

  ScreenshotServiceHarness h;
};

TEST_F(DeviceKeyUnreadableIntegrationTest, AForcedScreenshotPassSendsNothingAndKeepsEveryShotStaged) {
  h.answerUploads([] { return 200; });
  h.stageShot(h.clock.now() - 2h, "webp", "first", 3, "AAAAAAAA");
  h.stageShot(h.clock.now() - 1h, "webp", "second", 3, "BBBBBBBB");
  const auto staged = ScreenshotServiceHarness::names(h.pending());

  h.service().flushPending(true);
  EXPECT_EQ(requestsReceived(), 0u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), staged);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.rejected()), std::vector<std::string>{});

  keyReadsAgain();
  h.service().flushPending(true);
  EXPECT_EQ(h.uploads().size(), 2u);
  EXPECT_EQ(h.api.api.proofFailures().size(), 0u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), std::vector<std::string>{});
}

TEST_F(DeviceKeyUnreadableIntegrationTest, ASyncPassSendsNothingAndKeepsChunksIdleReportsAndTasksQueued) {
  OfflineQueue chunks{h.support, h.clock, h.skew, h.serverClock, h.tasks};
  PendingIdleQueue idleReports{h.support, h.api.client, h.api.user, h.tasks, h.clock};
  SyncService sync{h.api.client, chunks, idleReports, h.tasks, h.skew, h.clock};
  // What the application state does before a drain: offers each queued
  // task, dropping it once the server took it.
  sync.onBeforeDrain = [&] {
    for (const PendingTask& task : h.tasks.all()) {
      try {
        const std::string body = h.api.client.createTask(task.projectId, task.title);
        h.tasks.recordResolved(task.localId, nlohmann::json::parse(body).at("data").at("id").get<std::int64_t>());
        h.tasks.remove(task.localId);
      } catch (const std::exception&) {
        // Stays queued for the next pass.
      }
    }
  };
  h.api.api.handleProtected("POST", "tracks/batch", [](const auto&) { return test::Answer{.body = "{}"}; });
  h.api.api.handleProtected("POST", "tracks/store-idle-track", [](const auto&) { return test::Answer{.body = "{}"}; });
  h.api.api.handleProtected("POST", "tasks/save",
                            [](const auto&) { return test::Answer{.body = R"({"data":{"id":812}})"}; });

  const std::string started = TimeFormat::wireText(h.clock.now() - 1h);
  const std::string ended = TimeFormat::wireText(h.clock.now() - 50min);
  h.tasks.enqueue(PendingTask{.localId = "offline_1", .projectId = 3, .title = "Written offline", .createdAt = started});
  idleReports.enqueue({.projectId = 3, .taskId = 11, .idleStartedAt = started, .idleEndedAt = ended,
                       .timeInSeconds = 600, .resumed = true},
                      42);
  chunks.enqueue(TrackPayload{.projectId = 3, .taskId = 11, .startedAt = started, .endedAt = ended,
                              .timeInSeconds = 600, .tracked = 600, .trackingSessionId = "A"});

  sync.flush();
  EXPECT_EQ(requestsReceived(), 0u);
  EXPECT_EQ(chunks.count(), 1u);
  EXPECT_EQ(h.tasks.count(), 1u);
  EXPECT_TRUE(std::filesystem::exists(h.support / "pending-idle-zelt.json"));
  EXPECT_FALSE(std::filesystem::exists(h.support / "rejected-tracks-zelt"));

  keyReadsAgain();
  sync.flush();
  EXPECT_EQ(h.api.requestsTo("/api/tasks/save").size(), 1u);
  EXPECT_EQ(h.api.requestsTo("/api/tracks/store-idle-track").size(), 1u);
  EXPECT_EQ(h.api.requestsTo("/api/tracks/batch").size(), 1u);
  EXPECT_EQ(h.api.api.proofFailures().size(), 0u);
  EXPECT_EQ(chunks.count(), 0u);
  EXPECT_EQ(h.tasks.count(), 0u);
}

}  // namespace
}  // namespace halvora
