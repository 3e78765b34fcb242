#include "platform/dispatch/Task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"
#include "support/Deferred.h"
#include "support/FakeClock.h"
#include "support/TestExecutor.h"

namespace halvora::test {
namespace {

class TaskTest : public testing::Test {
 protected:
  TaskTest() { MainExecutor::install(&executor); }
  ~TaskTest() override { MainExecutor::install(nullptr); }

  FakeClock clock;
  TestExecutor executor{clock};
  std::vector<std::string> events;
};

Task<int> twice(Deferred<int> reply) { co_return 2 * co_await reply.task(); }

TEST_F(TaskTest, SpawnedTasksStartInOrderOnTheMainExecutorAfterQueuedWork) {
  const auto record = [this](std::string name) -> Task<void> {
    events.push_back(name);
    co_return;
  };
  spawn(record("first"));
  executor.async([this] { events.push_back("queued"); });
  spawn(record("second"));
  EXPECT_TRUE(events.empty()) << "nothing starts before the executor runs";
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"first", "queued", "second"}));
}

TEST_F(TaskTest, AwaitedResultsAndResumptionsGoThroughTheMainExecutorInOrder) {
  Deferred<int> a;
  Deferred<int> b;
  const auto run = [this](std::string name, Deferred<int> reply) -> Task<void> {
    const int value = co_await twice(reply);
    events.push_back(name + "=" + std::to_string(value));
  };
  spawn(run("a", a));
  spawn(run("b", b));
  executor.runUntilIdle();
  b.resolve(5);
  a.resolve(4);
  EXPECT_TRUE(events.empty()) << "completing a reply only queues the resumption";
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"b=10", "a=8"}));
}

TEST_F(TaskTest, TheCalleesExceptionReachesTheAwaitingCoroutineAsItsOwnType) {
  Deferred<int> reply;
  std::string caught;
  const auto run = [&](Deferred<int> deferred) -> Task<void> {
    try {
      co_await twice(deferred);
    } catch (const TransportError& e) {
      caught = std::string("TransportError ") + e.what();
    }
  };
  spawn(run(reply));
  executor.runUntilIdle();
  reply.failWith(TransportError(TransportError::Kind::Timeout, "timed out"));
  executor.runUntilIdle();
  EXPECT_EQ(caught, "TransportError timed out");
}

TEST_F(TaskTest, AnExceptionEscapingASpawnedTaskSurfacesFromTheExecutor) {
  const auto failing = []() -> Task<void> {
    throw std::runtime_error("bug");
    co_return;
  };
  spawn(failing());
  EXPECT_THROW(executor.runUntilIdle(), std::runtime_error);
}

TEST_F(TaskTest, AReplyAlreadyThereGoesOnWithoutAHop) {
  Deferred<int> reply;
  reply.resolve(21);
  int value = 0;
  const auto run = [&](Deferred<int> deferred) -> Task<void> { value = co_await twice(deferred); };
  spawn(run(reply));
  executor.runUntilIdle();
  EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace halvora::test
