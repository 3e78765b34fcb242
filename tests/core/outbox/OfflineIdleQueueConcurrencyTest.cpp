#include "core/outbox/OfflineIdleQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fs/AtomicFile.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

IdleTrackRequest idle(std::int64_t seconds) {
  return IdleTrackRequest{.idleStartedAt = "2026-01-15 09:00:00",
                          .idleEndedAt = "2026-01-15 09:10:00",
                          .timeInSeconds = seconds};
}

// While one drain waits on a slow send, other threads enqueue, count and try
// to drain. Only the first drain sends; every report enqueued meanwhile is
// sent by it exactly once, and the file ends empty.
TEST(OfflineIdleQueueConcurrencyTest, OneDrainAtATimeWhileOthersEnqueue) {
  test::TempDir dir;
  test::FakeClock clock;
  OfflineIdleQueue queue(dir.path(), clock);
  queue.enqueue(idle(0));

  std::promise<void> firstSendStarted;
  std::promise<void> othersDone;
  std::shared_future<void> release = othersDone.get_future().share();
  std::vector<std::int64_t> sent;  // written by the draining thread only
  std::future<int> drained = std::async(std::launch::async, [&] {
    return queue.drain([&](const IdleTrackRequest& request) {
      if (sent.empty()) {
        firstSendStarted.set_value();
        EXPECT_EQ(release.wait_for(30s), std::future_status::ready);
      }
      sent.push_back(request.timeInSeconds);
      return true;
    });
  });
  ASSERT_EQ(firstSendStarted.get_future().wait_for(30s), std::future_status::ready);

  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::atomic<int> otherDrainsSent{0};
  {
    std::vector<std::jthread> others;
    for (int t = 0; t < kThreads; ++t) {
      others.emplace_back([&, t] {
        for (int i = 1; i <= kEach; ++i) {
          queue.enqueue(idle(t * 100 + i));
          (void)queue.count();
          otherDrainsSent += queue.drain([](const IdleTrackRequest&) { return true; });
        }
      });
    }
  }
  othersDone.set_value();

  ASSERT_EQ(drained.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(drained.get(), 1 + kThreads * kEach);
  EXPECT_EQ(otherDrainsSent.load(), 0);
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(1 + kThreads * kEach));
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(AtomicFile::read(dir / "idle-track-queue.json"), "[]");
  // Each thread's reports went out in the order it queued them.
  for (int t = 0; t < kThreads; ++t) {
    std::int64_t last = t * 100;
    for (std::int64_t seconds : sent) {
      if (seconds / 100 != t || seconds == 0) continue;
      EXPECT_GT(seconds, last);
      last = seconds;
    }
  }
}

}  // namespace
}  // namespace halvora
