// The main thread's copy of the offline-created tasks answers while a write
// on the writes thread holds the queue: it never waits for disk work.
#include "app/wiring/PendingTaskMirror.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/outbox/PendingTaskQueue.h"
#include "support/FakeClock.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

TEST(PendingTaskMirrorConcurrencyTest, PlaceholderStatesOfEarlierRunsAnswerWhileAWriteHoldsTheQueue) {
  test::FakeClock clock;
  test::TempDir folder;
  {
    PendingTaskQueue earlierRun(folder.path(), clock);
    earlierRun.recordResolved("resolved before", 500);
    earlierRun.recordRefused("refused before");
  }
  PendingTaskQueue queue(folder.path(), clock);
  test::TestExecutor writes(clock);
  PendingTaskMirror mirror(queue, writes);

  // The queue file's write stops before its rename, inside the queue's lock.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  test::ScopedSyscalls fault;
  const std::string queueFile = (folder.path() / "task-queue.json").string();
  fault.table.rename = [&, inner = fault.table.rename](const char* from, const char* to) {
    if (to == queueFile) {
      entered.set_value();
      released.wait();
    }
    return inner(from, to);
  };
  mirror.enqueue(PendingTask{.localId = "new", .projectId = 31, .title = "New", .createdAt = "2026-01-15"});
  std::thread writer([&] { writes.runUntilIdle(); });
  entered.get_future().wait();

  // Asked on a thread of its own, so a mirror that waits on the queue fails
  // the test instead of hanging it.
  auto answers = std::async(std::launch::async, [&] {
    return std::vector<PlaceholderState>{mirror.state(PendingTaskQueue::placeholderId("resolved before")),
                                         mirror.state(PendingTaskQueue::placeholderId("refused before")),
                                         mirror.state(PendingTaskQueue::placeholderId("new")),
                                         mirror.state(PendingTaskQueue::placeholderId("never seen"))};
  });
  const bool answered = answers.wait_for(10s) == std::future_status::ready;
  release.set_value();
  writer.join();
  ASSERT_TRUE(answered) << "the mirror waited for the write holding the queue";
  EXPECT_EQ(answers.get(), (std::vector<PlaceholderState>{PlaceholderState::resolved(500), PlaceholderState::orphan(),
                                                           PlaceholderState::pending(), PlaceholderState::pending()}));
}

}  // namespace
}  // namespace halvora
