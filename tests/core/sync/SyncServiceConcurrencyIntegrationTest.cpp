#include "core/sync/SyncService.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "support/APIClientHarness.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using test::Answer;

// Passes are not serialised: one that starts while another waits for the
// server runs every step, uploads nothing, and reports what it found; the
// first then finishes its drain.
TEST(SyncServiceConcurrencyIntegrationTest, OverlappingPassesRunSideBySide) {
  test::APIClientHarness h;
  test::Gate gate;
  h.server.handle("POST", "/api/tracks/batch", [&](const test::Recorded&) {
    gate.pass();
    return Answer{.body = R"({"data":{"items":[{"status":"stored"}]}})"};
  });
  h.client.setSession(test::numberedSession(1));
  test::TempDir support;
  PendingTaskQueue tasks(support.path(), h.clock);
  ServerClock serverClock(h.clock, h.skew);
  OfflineQueue chunks(support.path(), h.clock, h.skew, serverClock, tasks);
  PendingIdleQueue idleReports(support.path(), h.client, h.user, tasks, h.clock);
  SyncService sync(h.client, chunks, idleReports, tasks, h.skew, h.clock);
  std::mutex mutex;
  std::vector<SyncSnapshot> snapshots;
  sync.onStatus = [&](const SyncSnapshot& snapshot) {
    std::lock_guard lock(mutex);
    snapshots.push_back(snapshot);
  };
  for (int i = 0; i < 2; ++i) chunks.enqueue(TrackPayload{.taskId = 5, .endedAt = "2026-01-15 09:50:00"});

  auto first = std::async(std::launch::async, [&] { sync.flush(); });
  ASSERT_TRUE(gate.waitForArrivals(1));
  auto second = std::async(std::launch::async, [&] { sync.flush(); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].phase, SyncPhase::error);
    EXPECT_EQ(snapshots[0].completed, 0);
    EXPECT_EQ(snapshots[0].pending, 2);
  }

  gate.open();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(chunks.count(), 0u);
  EXPECT_EQ(h.requestsTo("/api/tracks/batch").size(), 2u);
  // The first pass started with the backlog flag clear and ended with
  // nothing stuck: it stays silent.
  std::lock_guard lock(mutex);
  EXPECT_EQ(snapshots.size(), 1u);
}

}  // namespace
}  // namespace halvora
