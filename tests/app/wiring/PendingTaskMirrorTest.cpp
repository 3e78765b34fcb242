// The main thread's copy of the offline-created tasks: changes show at once,
// their writes land later in the order made, park and unpark run behind them.
#include "app/wiring/PendingTaskMirror.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/outbox/PendingTaskQueue.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

PendingTask task(const std::string& localId, std::int64_t projectId = 31) {
  return PendingTask{.localId = localId, .projectId = projectId, .title = "Task " + localId, .createdAt = "2026-01-15"};
}

std::vector<std::string> ids(const std::vector<PendingTask>& tasks) {
  std::vector<std::string> result;
  for (const PendingTask& t : tasks) result.push_back(t.localId);
  return result;
}

class PendingTaskMirrorTest : public ::testing::Test {
 protected:
  PendingTaskMirrorTest() { MainExecutor::install(&main); }
  ~PendingTaskMirrorTest() override { MainExecutor::install(nullptr); }

  // What a fresh reader of the folder finds on disk.
  std::vector<std::string> onDisk() { return ids(PendingTaskQueue(folder.path(), clock).all()); }

  test::FakeClock clock;
  test::TestExecutor main{clock};
  test::TestExecutor writes{clock};
  test::TempDir folder;
  PendingTaskQueue queue{folder.path(), clock};
};

TEST_F(PendingTaskMirrorTest, ChangesShowAtOnceAndTheirWritesLandInOrder) {
  PendingTaskMirror mirror(queue, writes);
  mirror.enqueue(task("a"));
  mirror.enqueue(task("b", 32));
  mirror.enqueue(task("c"));
  mirror.remove("b");
  EXPECT_EQ(ids(mirror.all()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids(mirror.forProject(31)), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(onDisk().empty()) << "nothing written on the calling thread";

  writes.runUntilIdle();
  EXPECT_EQ(onDisk(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PendingTaskMirrorTest, PlaceholderStatesComeFromTheCopy) {
  {
    PendingTaskQueue earlierRun(folder.path(), clock);
    earlierRun.enqueue(task("queued"));
    earlierRun.recordResolved("earlier", 500);
    earlierRun.recordRefused("earlier");
    earlierRun.recordRefused("dropped");
  }
  PendingTaskMirror mirror(queue, writes);
  const auto placeholder = [](const std::string& id) { return PendingTaskQueue::placeholderId(id); };

  EXPECT_EQ(ids(mirror.all()), std::vector<std::string>{"queued"}) << "read at construction";
  EXPECT_EQ(mirror.state(placeholder("queued")), PlaceholderState::pending());
  EXPECT_EQ(mirror.state(placeholder("earlier")), PlaceholderState::resolved(500)) << "resolved wins";
  EXPECT_EQ(mirror.state(placeholder("dropped")), PlaceholderState::orphan());

  mirror.recordResolved("queued", 9);
  mirror.recordRefused("queued");
  mirror.recordRefused("other");
  EXPECT_EQ(mirror.state(placeholder("queued")), PlaceholderState::resolved(9)) << "resolved wins";
  EXPECT_EQ(mirror.state(placeholder("other")), PlaceholderState::orphan());

  writes.runUntilIdle();
  EXPECT_EQ(queue.state(placeholder("queued")), PlaceholderState::resolved(9));
  EXPECT_EQ(queue.state(placeholder("other")), PlaceholderState::orphan());
}

TEST_F(PendingTaskMirrorTest, ParkAndUnparkRunBehindTheQueuedWritesAndRefreshTheCopy) {
  PendingTaskMirror mirror(queue, writes);
  mirror.enqueue(task("a"));
  mirror.recordResolved("b", 1);
  bool parked = false;
  spawn([](PendingTaskMirror& m, bool& done) -> Task<void> {
    co_await m.park(7);
    done = true;
  }(mirror, parked));
  main.runUntilIdle();
  mirror.recordResolved("b", 2);  // written after the park's read
  EXPECT_EQ(ids(mirror.all()), std::vector<std::string>{"a"}) << "until the park has run";
  writes.runUntilIdle();
  main.runUntilIdle();
  ASSERT_TRUE(parked);
  EXPECT_TRUE(mirror.all().empty());
  EXPECT_EQ(mirror.state(PendingTaskQueue::placeholderId("b")), PlaceholderState::resolved(2)) << "the newer kept";
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "parked-tasks-zelt-7.json"));

  bool unparked = false;
  spawn([](PendingTaskMirror& m, bool& done) -> Task<void> {
    co_await m.unpark(7);
    done = true;
  }(mirror, unparked));
  main.runUntilIdle();
  writes.runUntilIdle();
  main.runUntilIdle();
  ASSERT_TRUE(unparked);
  EXPECT_EQ(ids(mirror.all()), std::vector<std::string>{"a"});
  EXPECT_EQ(onDisk(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace halvora
