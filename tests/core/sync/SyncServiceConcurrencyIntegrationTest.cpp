#include "core/sync/SyncService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

// A pass asked for while another waits for the server (Refresh pressed
// during a slow pass; the sign-out's pass behind the stopped timer's) waits
// for its turn and finds nothing left; a third returns at once. Nobody is
// told that chunks still being sent will retry: without a backlog the passes
// stay silent, with one they end "All caught up".
TEST(SyncServiceConcurrencyIntegrationTest, OverlappingPassesTakeTurnsAndReportNoFailure) {
  for (const bool backlog : {false, true}) {
    SCOPED_TRACE(backlog ? "after a failed pass" : "no backlog");
    test::APIClientHarness h;
    test::Gate gate;
    std::atomic<bool> refuse = backlog;
    h.server.handle("POST", "/api/tracks/batch", [&](const test::Recorded&) {
      if (refuse.exchange(false)) return Answer{.status = 503};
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
    if (backlog) {
      sync.flush();
      snapshots.clear();
    }

    auto first = std::async(std::launch::async, [&] { sync.flush(); });
    ASSERT_TRUE(gate.waitForArrivals(1));
    std::promise<pid_t> secondThread;
    auto second = std::async(std::launch::async, [&] {
      secondThread.set_value(gettid());
      sync.flush();
    });
    ASSERT_TRUE(test::waitUntilAllBlocked({secondThread.get_future().get()}));
    sync.flush();  // returns at once: the second pass covers it
    gate.open();
    first.get();
    second.get();

    EXPECT_EQ(chunks.count(), 0u);
    EXPECT_EQ(h.requestsTo("/api/tracks/batch").size(), backlog ? 3u : 2u);
    std::lock_guard lock(mutex);
    for (const SyncSnapshot& snapshot : snapshots) EXPECT_NE(snapshot.phase, SyncPhase::error) << snapshot.message;
    if (backlog) {
      ASSERT_FALSE(snapshots.empty());
      EXPECT_EQ(snapshots.back().phase, SyncPhase::success);
    } else {
      EXPECT_TRUE(snapshots.empty());
    }
  }
}

}  // namespace
}  // namespace halvora
