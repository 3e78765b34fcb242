#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvora {
namespace {

using std::chrono::milliseconds;

constexpr auto kGenerous = std::chrono::seconds(10);

TEST(WorkerPoolConcurrencyTest, JobsThatWaitForEachOtherAllComplete) {
  constexpr int kJobs = 20;
  WorkerPool pool;
  std::latch allArrived(kJobs);  // the 20th job to arrive opens it for all
  std::vector<std::future<int>> results;
  for (int i = 0; i < kJobs; ++i) {
    results.push_back(pool.submit([&allArrived, i] {
      allArrived.arrive_and_wait();
      return i;
    }));
  }

  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(results[i].wait_for(kGenerous), std::future_status::ready) << "job " << i << " starved";
    EXPECT_EQ(results[i].get(), i);
  }
  EXPECT_GE(pool.threadCount(), static_cast<std::size_t>(kJobs));
}

TEST(WorkerPoolConcurrencyTest, SubmitCarriesResultsAndExceptions) {
  WorkerPool pool;
  auto value = pool.submit([] { return std::string("done"); });
  auto failure = pool.submit([]() -> int { throw std::runtime_error("no network"); });
  std::atomic<bool> ran{false};
  auto nothing = pool.submit([&] { ran = true; });

  EXPECT_EQ(value.get(), "done");
  EXPECT_THROW(failure.get(), std::runtime_error);
  nothing.get();
  EXPECT_TRUE(ran);
}

TEST(WorkerPoolConcurrencyTest, PostedJobThatThrowsIsReportedAndThePoolCarriesOn) {
  testing::internal::CaptureStderr();
  {
    WorkerPool pool;
    pool.post([] { throw std::runtime_error("fsync failed"); });
    EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
  }  // joins, so the report is written
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fsync failed"), std::string::npos) << err;
}

TEST(WorkerPoolConcurrencyTest, DestructorLetsQueuedJobsFinish) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool;
    for (int i = 0; i < 200; ++i) {
      pool.post([&] {
        ++ran;
        if (ran % 10 == 0) std::this_thread::yield();
      });
    }
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(WorkerPoolConcurrencyTest, IdleThreadsExitAndNewWorkStartsNewOnes) {
  constexpr int kJobs = 5;
  WorkerPool pool(milliseconds(20));
  // Jobs held at a gate keep their threads busy, so each needs its own.
  auto runHeldBatch = [&] {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<std::future<void>> done;
    for (int i = 0; i < kJobs; ++i) done.push_back(pool.submit([opened] { opened.wait(); }));
    EXPECT_GE(pool.threadCount(), static_cast<std::size_t>(kJobs));
    gate.set_value();
    for (auto& job : done) ASSERT_EQ(job.wait_for(kGenerous), std::future_status::ready);
  };
  auto waitForNoThreads = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (pool.threadCount() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return pool.threadCount();
  };

  runHeldBatch();
  EXPECT_EQ(waitForNoThreads(), 0u);

  runHeldBatch();  // the pool grows again after shrinking to nothing
  EXPECT_EQ(waitForNoThreads(), 0u);
}

}  // namespace
}  // namespace halvora
