#include "platform/dispatch/WorkerCall.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/dispatch/Spawn.h"

namespace halvora {
namespace {

// A main executor whose pump blocks until work arrives, so a test can wait
// for a worker's hand-back without sleeping.
class BlockingMainExecutor final : public MainExecutor {
 public:
  void async(Work work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    arrived_.notify_one();
  }
  TimerHandle asyncAfter(Millis, Work) override { throw std::logic_error("not used"); }
  TimerHandle repeating(Millis, Millis, Work) override { throw std::logic_error("not used"); }
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }

  // Runs work items until `done` holds.
  template <class Done>
  void pumpUntil(Done done) {
    while (!done()) {
      Work work;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Work> queue_;
};

class WorkerCallTest : public testing::Test {
 protected:
  WorkerCallTest() { MainExecutor::install(&main); }
  ~WorkerCallTest() override { MainExecutor::install(nullptr); }

  BlockingMainExecutor main;
  WorkerPool pool;
};

TEST_F(WorkerCallTest, TheCallRunsOnAWorkerAndTheCoroutineGoesOnOnTheMainThread) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id callThread;
  std::thread::id resumedOn;
  int result = 0;
  bool finished = false;
  const auto run = [&]() -> Task<void> {
    result = co_await onWorker(
        [&] {
          callThread = std::this_thread::get_id();
          return 41 + 1;
        },
        pool);
    resumedOn = std::this_thread::get_id();
    finished = true;
  };
  spawn(run());
  main.pumpUntil([&] { return finished; });
  EXPECT_EQ(result, 42);
  EXPECT_NE(callThread, mainThread);
  EXPECT_EQ(resumedOn, mainThread);
}

TEST_F(WorkerCallTest, AFailureOnTheWorkerIsRethrownInTheCoroutine) {
  std::string caught;
  bool finished = false;
  const auto run = [&]() -> Task<void> {
    try {
      co_await onWorker([] { throw std::runtime_error("disk full"); }, pool);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    finished = true;
  };
  spawn(run());
  main.pumpUntil([&] { return finished; });
  EXPECT_EQ(caught, "disk full");
}

}  // namespace
}  // namespace halvora
