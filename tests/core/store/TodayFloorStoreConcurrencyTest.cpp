#include "core/store/TodayFloorStore.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

// Raises from several threads at once, on a store that has not read its file
// yet. The lock spans the file work, so the file must end as the highest
// record, not as a lower one whose write happened to land last. The race is
// in the last few writes, so it is run several times over.
TEST(TodayFloorStoreConcurrencyTest, TheFileEndsAsTheLastRecordInMemory) {
  constexpr int kRounds = 6;
  constexpr int kThreads = 6;
  constexpr int kRaises = 10;
  constexpr std::int64_t kHighest = kRaises * kThreads + kThreads - 1;
  test::FakeClock clock;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    test::TempDir dir;
    TodayFloorStore store(dir.path(), clock);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&store, &start, t] {
        start.arrive_and_wait();
        for (int i = 1; i <= kRaises; ++i) {
          const std::int64_t value = i * kThreads + t;
          store.bumpScoped("2026-01-15", 7, value, t % 2, value, 100 + t, i);
          EXPECT_GE(store.read("2026-01-15", 7), value);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(store.read("2026-01-15", 7), kHighest);
    TodayFloorStore reread(dir.path(), clock);
    EXPECT_EQ(reread.read("2026-01-15", 7), kHighest);
    TodayFloorStore::Rows rows = reread.readRows("2026-01-15", 7);
    EXPECT_EQ(rows.projects, (TodayFloorStore::Entries{{"0", kHighest - 1}, {"1", kHighest}}));
    EXPECT_EQ(rows.tasks.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [task, seconds] : rows.tasks) EXPECT_EQ(seconds, kRaises) << task;
  }
}

}  // namespace
}  // namespace halvora
