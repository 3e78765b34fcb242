#include "app/services/SyncStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/services/SyncStatusHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::Answer;

constexpr const char* kBatchPath = "/api/tracks/batch";
constexpr const char* kSettingsPath = "/api/util/settings";

// The status over a real sync pass and API client against the loopback
// server: the outbox holds one chunk the server keeps answering 500, so
// every pass shows as exactly one "tracks/batch" request.
class SyncStatusIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.api.server.handle("POST", kBatchPath, [](const test::Recorded&) { return Answer{.status = 500}; });
    h.api.server.handle("GET", kSettingsPath, [](const test::Recorded&) { return Answer{.body = "{}"}; });
    h.api.client.setSession(test::numberedSession(1));
    h.chunks.enqueue(TrackPayload{.projectId = 3,
                                  .taskId = 11,
                                  .startedAt = "2026-01-15 09:40:00",
                                  .endedAt = "2026-01-15 09:50:00",
                                  .timeInSeconds = 600});
  }

  std::size_t passes() const { return h.api.requestsTo(kBatchPath).size(); }
  std::size_t probes() const { return h.api.requestsTo(kSettingsPath).size(); }

  // Five server dates `ahead` seconds behind the local clock.
  void judgeClock(double ahead) {
    for (int i = 0; i < 5; ++i) h.skew.report(h.clock().now() - std::chrono::duration_cast<Nanos>(
                                                                     std::chrono::duration<double>(ahead)));
  }

  test::SyncStatusHarness h;
  SyncStatus& status = h.status;
};

TEST_F(SyncStatusIntegrationTest, LaunchReports) {
  h.paths.report(true);
  h.main.runUntilIdle();
  EXPECT_TRUE(status.isOnline());
  EXPECT_EQ(status.token(), 0) << "a launch with network changes nothing";

  h.paths.report(false);
  h.main.runUntilIdle();
  EXPECT_FALSE(status.isOnline());
  EXPECT_EQ(status.token(), 1);
  h.paths.report(false);
  h.main.runUntilIdle();
  EXPECT_EQ(status.token(), 1) << "an equal report changes nothing";
  EXPECT_TRUE(h.background.empty()) << "going offline starts no pass";
}

TEST_F(SyncStatusIntegrationTest, EachReconnectionTellsTheAppAtOnceAndPassesAfterItsOwnDelay) {
  std::vector<std::size_t> jobsWhenRestored;
  status.onOnlineRestored = [&] { jobsWhenRestored.push_back(h.background.size()); };
  h.delays = {14, 0, 7};
  for (int i = 0; i < 3; ++i) {
    h.paths.report(false);
    h.paths.report(true);
  }
  h.main.runUntilIdle();
  EXPECT_EQ(jobsWhenRestored, (std::vector<std::size_t>{0, 0, 0})) << "the app hears before any pass starts";
  EXPECT_EQ(status.token(), 6);
  h.runBackground();
  EXPECT_EQ(passes(), 1u) << "the pass drawn 0 s";

  h.main.advance(6999ms);
  h.runBackground();
  EXPECT_EQ(passes(), 1u);
  h.main.advance(1ms);
  h.runBackground();
  EXPECT_EQ(passes(), 2u) << "the pass drawn 7 s";
  h.main.advance(7s);
  h.runBackground();
  EXPECT_EQ(passes(), 3u) << "the pass drawn 14 s";
  h.main.advance(60s);
  h.runBackground();
  EXPECT_EQ(passes(), 3u);
  EXPECT_EQ(status.phase(), SyncPhase::error) << "the passes' snapshots arrive through onStatus";
  EXPECT_EQ(status.message(), "1 item(s) will retry automatically.");
}

// The server is down for a while with the timer stopped: no chunk is cut
// and the network path does not change, so only the back-off retries. The
// chunk arrives with the first retry after the server is back, once, and
// then nothing more is started; the next failure starts from 30 s again.
TEST_F(SyncStatusIntegrationTest, AFailedPassIsRetriedOnABackOffUntilTheOutboxIsEmpty) {
  std::atomic<bool> serverUp = false;
  std::atomic<std::size_t> stored = 0;
  h.api.server.handle("POST", kBatchPath, [&](const test::Recorded&) {
    if (!serverUp) return Answer{.status = 503};
    ++stored;
    return Answer{.body = R"({"data":{"items":[{"status":"stored"}]}})"};
  });
  const auto failedPass = [&] {
    h.background.push_back([this] { h.sync.flush(); });
    h.runBackground();
  };
  // The passes that follow, as the time after the failed pass each came.
  const auto retriesWithin = [&](std::chrono::seconds span) {
    std::vector<std::int64_t> at;
    for (std::chrono::seconds t{0}; t < span; ++t) {
      h.main.advance(1s);
      const std::size_t before = passes();
      h.runBackground();
      if (passes() > before) at.push_back((t + 1s).count());
    }
    return at;
  };

  failedPass();
  EXPECT_EQ(status.phase(), SyncPhase::error);
  EXPECT_EQ(retriesWithin(450s), (std::vector<std::int64_t>{30, 90, 210, 450}))
      << "30 s, then doubling";
  EXPECT_EQ(retriesWithin(600s), (std::vector<std::int64_t>{300, 600})) << "at most 5 minutes apart";

  serverUp = true;
  EXPECT_EQ(retriesWithin(300s), (std::vector<std::int64_t>{300}));
  EXPECT_EQ(stored, 1u);
  EXPECT_EQ(status.phase(), SyncPhase::success);
  EXPECT_TRUE(retriesWithin(900s).empty()) << "an empty outbox is not retried";

  serverUp = false;
  h.chunks.enqueue(TrackPayload{.projectId = 3, .endedAt = "2026-01-15 10:00:00", .timeInSeconds = 600});
  failedPass();
  EXPECT_EQ(retriesWithin(30s), (std::vector<std::int64_t>{30})) << "a success started the back-off over";
}

TEST_F(SyncStatusIntegrationTest, AClockAheadIsProbedEvery30sUntilTheVerdictClears) {
  judgeClock(600);
  h.main.runUntilIdle();
  EXPECT_TRUE(status.clockSkewed());
  EXPECT_DOUBLE_EQ(status.skewSeconds(), 600);
  EXPECT_EQ(status.token(), 1);
  EXPECT_TRUE(status.isProbing());

  // A second "ahead" without a clear in between starts no second loop.
  h.skew.onChange(true, 700);
  h.main.runUntilIdle();
  EXPECT_EQ(status.token(), 2);

  h.main.advance(29999ms);
  h.runBackground();
  EXPECT_EQ(probes(), 0u);
  h.main.advance(1ms);
  h.runBackground();
  EXPECT_EQ(probes(), 1u) << "the first request goes out 30 s after the verdict";
  h.main.advance(30s);
  h.runBackground();
  EXPECT_EQ(probes(), 2u) << "one loop, one request per 30 s";
  EXPECT_EQ(passes(), 0u);

  // The server's dates agree again: the probe stops and a pass starts at once,
  // before the main thread has even heard of the verdict.
  judgeClock(0);
  EXPECT_EQ(h.background.size(), 1u);
  h.runBackground();
  EXPECT_EQ(passes(), 1u);
  h.main.runUntilIdle();
  EXPECT_FALSE(status.clockSkewed());
  EXPECT_DOUBLE_EQ(status.skewSeconds(), 0);
  EXPECT_FALSE(status.isProbing());
  h.main.advance(120s);
  h.runBackground();
  EXPECT_EQ(probes(), 2u);
}

TEST_F(SyncStatusIntegrationTest, AVerdictClearedWhileAProbeIsInFlightEndsTheLoop) {
  judgeClock(600);
  h.main.advance(30s);
  ASSERT_EQ(h.background.size(), 1u) << "the probe request is waiting to run";
  judgeClock(0);
  h.main.runUntilIdle();
  h.runBackground();  // the probe request, then the pass
  h.main.advance(120s);
  h.runBackground();
  EXPECT_EQ(probes(), 1u);
  EXPECT_FALSE(status.isProbing());
}

TEST_F(SyncStatusIntegrationTest, AProbeFailureIsIgnored) {
  h.api.server.handle("GET", kSettingsPath, [](const test::Recorded&) { return Answer{.status = 503}; });
  judgeClock(600);
  for (int i = 0; i < 3; ++i) {
    h.main.advance(30s);
    h.runBackground();
  }
  EXPECT_EQ(probes(), 3u);
  EXPECT_TRUE(status.isProbing());
}

TEST_F(SyncStatusIntegrationTest, HoldOnAndOffCountTwiceAndStartNothing) {
  h.skew.setHolding(true);
  h.main.runUntilIdle();
  EXPECT_TRUE(status.clockHold());
  h.skew.setHolding(false);
  h.main.runUntilIdle();
  EXPECT_FALSE(status.clockHold());
  EXPECT_EQ(status.token(), 2);
  EXPECT_TRUE(h.background.empty());
  EXPECT_FALSE(status.isProbing());
}

TEST_F(SyncStatusIntegrationTest, IdenticalSnapshotsCountEachTime) {
  const SyncSnapshot snapshot{.phase = SyncPhase::running,
                              .total = 4,
                              .completed = 1,
                              .pending = 3,
                              .message = "Syncing offline activity… 25%"};
  int changes = 0;
  auto subscription = status.onChange([&] { ++changes; });
  h.sync.onStatus(snapshot);
  h.sync.onStatus(snapshot);
  EXPECT_EQ(status.token(), 0) << "nothing changes off the main thread";
  h.main.runUntilIdle();
  EXPECT_EQ(status.token(), 2);
  EXPECT_EQ(changes, 14) << "every field is written each time";
  EXPECT_EQ(status.phase(), SyncPhase::running);
  EXPECT_EQ(status.total(), 4);
  EXPECT_EQ(status.completed(), 1);
  EXPECT_EQ(status.failed(), 0);
  EXPECT_EQ(status.pending(), 3);
  EXPECT_EQ(status.message(), "Syncing offline activity… 25%");
}

TEST_F(SyncStatusIntegrationTest, CallbacksAfterTheStatusIsGoneDoNothing) {
  auto reportOnline = h.paths.handler;
  h.destroyStatus();
  reportOnline(false);
  h.sync.onStatus(SyncSnapshot{.phase = SyncPhase::success});
  h.skew.setHolding(true);
  EXPECT_NO_THROW(h.main.runUntilIdle());
}

}  // namespace
}  // namespace halvora
