#include "core/outbox/OfflineQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

// Two threads draining, one enqueuing and one parking and unparking at
// logout and login, all at once: uploads never overlap, and every chunk is
// delivered in the end.
TEST(OfflineQueueConcurrencyTest, DrainsEnqueuesAndParkingInterleaveWithoutLosingAChunk) {
  test::TempDir dir;
  test::FakeClock clock;
  ClockSkewMonitor monitor(clock);
  ServerClock serverClock(clock, monitor);
  PendingTaskQueue tasks(dir.path(), clock);
  OfflineQueue queue(dir.path(), clock, monitor, serverClock, tasks);
  constexpr int kChunks = 100;

  std::mutex deliveredMutex;
  std::set<std::string> delivered;
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  std::atomic<unsigned> calls{0};
  const OfflineQueue::Upload upload = [&](const TrackPayload& chunk) {
    if (inFlight.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    const bool retry = calls.fetch_add(1) % 7 == 6;
    if (!retry) {
      std::lock_guard lock(deliveredMutex);
      delivered.insert(chunk.trackingSessionId.value());
    }
    inFlight.fetch_sub(1);
    return retry ? UploadVerdict::retry() : UploadVerdict::delivered();
  };

  std::atomic<bool> stop{false};
  std::vector<std::thread> drainers;
  for (int i = 0; i < 2; ++i) {
    drainers.emplace_back([&] {
      while (!stop) queue.drain(upload);
    });
  }
  std::thread producer([&] {
    for (int i = 0; i < kChunks; ++i) {
      TrackPayload chunk;
      chunk.trackingSessionId = std::to_string(i);
      chunk.startedAt = "2026-01-15 09:00:00";
      chunk.endedAt = "2026-01-15 09:01:00";
      queue.enqueue(chunk);
    }
  });
  std::thread parker([&] {
    for (int i = 0; i < 20; ++i) {
      queue.parkAll(7);
      queue.unpark(7);
    }
  });
  producer.join();
  parker.join();
  stop = true;
  for (std::thread& drainer : drainers) drainer.join();

  queue.unpark(7);
  while (queue.count() > 0) queue.drain(upload);

  EXPECT_FALSE(overlapped);
  EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kChunks));
  EXPECT_FALSE(std::filesystem::exists(dir / "parked-tracks-zelt-7.json"));
}

}  // namespace
}  // namespace halvora
