#include "core/outbox/PendingTaskQueue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

// Callers on several threads (application state, outbox drains, screenshot
// service) must neither lose a change in memory nor leave a file behind that
// misses one: the last write of each file has to carry every change.
TEST(PendingTaskQueueConcurrencyTest, NoChangeIsLostAcrossThreads) {
  test::TempDir dir;
  test::FakeClock clock;
  constexpr int threads = 6;
  constexpr int perThread = 8;
  {
    PendingTaskQueue queue(dir.path(), clock);
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&queue, t] {
        for (int i = 0; i < perThread; ++i) {
          const std::string localId = "offline_" + std::to_string(t) + "_" + std::to_string(i);
          queue.enqueue(PendingTask{.localId = localId, .projectId = t, .title = "t", .createdAt = "c"});
          queue.recordResolved(localId, t * 100 + i);
          queue.recordRefused(localId + "_refused");
          (void)queue.state(PendingTaskQueue::placeholderId(localId));
          (void)queue.count();
        }
      });
    }
  }

  PendingTaskQueue restarted(dir.path(), clock);
  std::set<std::string> ids;
  for (const PendingTask& task : restarted.all()) ids.insert(task.localId);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * perThread));
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < perThread; ++i) {
      const std::string localId = "offline_" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(restarted.state(PendingTaskQueue::placeholderId(localId)).realId(), t * 100 + i);
      EXPECT_EQ(restarted.state(PendingTaskQueue::placeholderId(localId + "_refused")),
                PendingTaskQueue::PlaceholderState::orphan());
    }
  }
}

}  // namespace
}  // namespace halvora
