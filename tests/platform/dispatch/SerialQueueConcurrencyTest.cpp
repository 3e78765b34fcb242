#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvora {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kGenerous = std::chrono::seconds(10);

// Waits for the queue to have run everything queued before this call.
void drain(SerialQueue& queue) { queue.sync([] {}); }

TEST(SerialQueueConcurrencyTest, RunsWorkFromOneProducerInOrder) {
  SerialQueue queue("com.halvora.test.fifo");
  std::vector<int> seen;  // touched only on the queue
  for (int i = 0; i < 2000; ++i) queue.async([&seen, i] { seen.push_back(i); });
  drain(queue);

  ASSERT_EQ(seen.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(SerialQueueConcurrencyTest, KeepsEachProducersOrderAndRunsOneItemAtATime) {
  constexpr int kProducers = 8;
  constexpr int kItems = 500;
  SerialQueue queue("com.halvora.test.producers");
  std::vector<std::pair<int, int>> seen;  // touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        queue.async([&, p, i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen.emplace_back(p, i);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  drain(queue);

  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kItems));
  std::vector<int> next(kProducers, 0);
  for (const auto& [producer, item] : seen) ASSERT_EQ(item, next[producer]++) << "producer " << producer;
}

TEST(SerialQueueConcurrencyTest, DelayedWorkRunsNoEarlierThanItsDeadlineInDeadlineOrder) {
  // Each deadline is bracketed by clock readings around its asyncAfter call,
  // so the checks hold even when the test thread stalls between calls.
  struct Item {
    milliseconds delay;
    SteadyClock::time_point earliest{}, latest{}, ranAt{};
  };
  std::vector<Item> items{{milliseconds(30)}, {milliseconds(10)}, {milliseconds(20)}, {milliseconds(5)}};
  SerialQueue queue("com.halvora.test.delays");
  std::vector<int> order;  // touched only on the queue; -1 is the undelayed work
  std::promise<void> done;

  // Queued from the queue itself, so nothing runs before everything is queued.
  queue.sync([&] {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      Item& item = items[i];
      item.earliest = SteadyClock::now() + item.delay;
      queue.asyncAfter(item.delay, [&, i] {
        items[i].ranAt = SteadyClock::now();
        order.push_back(i);
        if (order.size() == items.size() + 1) done.set_value();
      });
      item.latest = SteadyClock::now() + item.delay;
    }
    queue.async([&] { order.push_back(-1); });
  });

  ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
  drain(queue);
  ASSERT_EQ(order.front(), -1);
  for (std::size_t k = 2; k < order.size(); ++k) {
    const Item& before = items[order[k - 1]];
    const Item& after = items[order[k]];
    EXPECT_GE(after.latest, before.earliest) << "item " << order[k] << " ran after a later deadline";
  }
  for (const Item& item : items) EXPECT_GE(item.ranAt, item.earliest) << item.delay.count() << " ms ran early";
}

TEST(SerialQueueConcurrencyTest, DelayedWorkWithTheSameDelayRunsInTheOrderQueued) {
  // Deadlines read from a steady clock never decrease, so same-delay items
  // queued one after another have equal or later deadlines.
  SerialQueue queue("com.halvora.test.ties");
  std::vector<int> seen;  // touched only on the queue
  std::promise<void> done;
  constexpr int kItems = 200;
  queue.sync([&] {
    // Queued from the queue itself so every item is in place before any is due.
    for (int i = 0; i < kItems; ++i) {
      queue.asyncAfter(milliseconds(2), [&, i] {
        seen.push_back(i);
        if (i == kItems - 1) done.set_value();
      });
    }
  });

  ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
  drain(queue);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[i], i);
}

TEST(SerialQueueConcurrencyTest, RepeatingTimerCancelledFromItsOwnRunStops) {
  SerialQueue queue("com.halvora.test.repeat");
  int runs = 0;  // touched only on the queue
  TimerHandle handle;
  std::promise<void> cancelled;
  queue.sync([&] {
    handle = queue.repeating(milliseconds(1), milliseconds(1), [&] {
      if (++runs == 3) {
        handle.cancel();
        cancelled.set_value();
      }
    });
  });
  ASSERT_EQ(cancelled.get_future().wait_for(kGenerous), std::future_status::ready);

  // A live 1 ms timer would run several times before this later deadline.
  std::promise<void> later;
  queue.asyncAfter(milliseconds(10), [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(kGenerous), std::future_status::ready);
  queue.sync([&] { EXPECT_EQ(runs, 3); });
}

TEST(SerialQueueConcurrencyTest, RepeatingTimerCancelledFromAnotherThreadStops) {
  SerialQueue queue("com.halvora.test.repeat");
  std::atomic<int> runs{0};
  std::promise<void> twice;
  TimerHandle handle = queue.repeating(milliseconds(0), milliseconds(1), [&] {
    if (++runs == 2) twice.set_value();
  });
  ASSERT_EQ(twice.get_future().wait_for(kGenerous), std::future_status::ready);

  handle.cancel();
  drain(queue);  // a run that had already started is over now
  const int runsAtCancel = runs.load();

  std::promise<void> later;
  queue.asyncAfter(milliseconds(10), [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(runs.load(), runsAtCancel);
  EXPECT_TRUE(handle.isCancelled());
}

TEST(SerialQueueConcurrencyTest, RunsMissedWhileTheQueueWasBusyCollapseIntoOne) {
  SerialQueue queue("com.halvora.test.collapse");
  int runs = 0;  // touched only on the queue
  int runsAfterBusy = -1;
  std::promise<void> checked;
  TimerHandle handle;

  queue.sync([&] {
    handle = queue.repeating(milliseconds(2), milliseconds(2), [&] { ++runs; });
    // The queue is busy past ten deadlines of the timer.
    std::this_thread::sleep_for(milliseconds(20));
    // Due now, so it lines up right behind the timer's catch-up run.
    queue.asyncAfter(milliseconds(0), [&] {
      runsAfterBusy = runs;
      checked.set_value();
    });
  });

  ASSERT_EQ(checked.get_future().wait_for(kGenerous), std::future_status::ready);
  handle.cancel();
  queue.sync([&] { EXPECT_EQ(runsAfterBusy, 1); });
}

TEST(SerialQueueConcurrencyTest, SyncRunsInlineOnItsOwnQueueAndKnowsItsThread) {
  const std::string label = "com.halvora.app.log";
  SerialQueue queue(label);
  bool innerRan = false;
  bool current = false;
  char name[16] = {};

  queue.sync([&] {
    current = queue.isCurrent();
    pthread_getname_np(pthread_self(), name, sizeof name);
    queue.sync([&] { innerRan = true; });  // would deadlock if not inline
  });

  EXPECT_TRUE(innerRan);
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(std::string(name), label.substr(0, 15));
}

TEST(SerialQueueConcurrencyTest, SyncHandsAnExceptionToTheCaller) {
  SerialQueue queue("com.halvora.test.sync");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  bool ran = false;
  queue.sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(SerialQueueConcurrencyTest, WorkThatThrowsIsReportedAndTheQueueCarriesOn) {
  SerialQueue queue("com.halvora.test.throws");
  testing::internal::CaptureStderr();
  queue.async([] { throw std::runtime_error("disk on fire"); });
  bool ran = false;
  queue.sync([&] { ran = true; });
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(ran);
  EXPECT_NE(err.find("com.halvora.test.throws"), std::string::npos) << err;
  EXPECT_NE(err.find("disk on fire"), std::string::npos) << err;
}

TEST(SerialQueueConcurrencyTest, DestructorRunsQueuedWorkAndDropsDelayedWork) {
  auto queue = std::make_unique<SerialQueue>("com.halvora.test.dtor");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  int ran = 0;  // touched only on the queue, read after join
  bool delayedRan = false;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> heldByTimers = held;

  // Held at the gate, the queue typically still has most of its work queued
  // when the destructor starts; either way all of it must run.
  queue->async([opened] { opened.wait(); });
  for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
  queue->asyncAfter(std::chrono::hours(1), [&, held] { delayedRan = true; });
  queue->repeating(std::chrono::hours(1), std::chrono::hours(1), [&, held] { delayedRan = true; });
  held.reset();

  gate.set_value();
  queue.reset();

  EXPECT_EQ(ran, 100);
  EXPECT_FALSE(delayedRan);
  EXPECT_TRUE(heldByTimers.expired()) << "dropped timers must release what they hold";
}

TEST(SerialQueueConcurrencyTest, DestroyedFromItsOwnThreadItStillRunsTheQueuedWork) {
  auto queue = std::make_unique<SerialQueue>("com.halvora.test.self");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<int> lastRan;
  auto ran = std::make_shared<int>(0);

  queue->async([&, opened] {
    opened.wait();
    queue.reset();  // destroys the queue from its own thread
  });
  for (int i = 1; i <= 50; ++i) {
    queue->async([ran, i, &lastRan] {
      ++*ran;
      if (i == 50) lastRan.set_value(*ran);
    });
  }
  gate.set_value();

  auto result = lastRan.get_future();
  ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(result.get(), 50);
}

}  // namespace
}  // namespace halvora
