#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/APIClientHarness.h"
#include "core/outbox/OfflineIdleQueue.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/fs/AtomicFile.h"
#include "platform/time/TimeFormat.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"

// The file faults every outbox must survive without losing what it holds:
// a first read that fails for another reason than a missing file, and a
// write that fails. (Integration: the idle-report outbox needs an API
// client, whose harness starts a loopback server.)
namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

IdleTrackRequest idle(int n) {
  return IdleTrackRequest{.projectId = 3, .idleStartedAt = std::to_string(n), .idleEndedAt = std::to_string(n) + "+"};
}

// The four outboxes over one support folder, each restartable.
class Outboxes {
 public:
  struct Kind {
    const char* file;
    std::function<void(Outboxes&, int n)> enqueue;
    // An operation that changes nothing.
    std::function<void(Outboxes&)> touch;
  };

  static const Kind (&kinds())[4] {
    static const Kind all[] = {
        {"track-queue.json", [](Outboxes& o, int n) { o.chunks->enqueue(o.chunk(n)); },
         [](Outboxes& o) { o.chunks->count(); }},
        {"task-queue.json",
         [](Outboxes& o, int n) {
           o.tasks->enqueue(PendingTask{
               .localId = "t" + std::to_string(n), .projectId = 1, .title = "T", .createdAt = "2026-01-15 09:00:00"});
         },
         [](Outboxes& o) { o.tasks->count(); }},
        {"pending-idle-zelt.json", [](Outboxes& o, int n) { o.pendingIdle->enqueue(idle(n), 42); },
         [](Outboxes& o) { o.pendingIdle->drain(); }},
        {"idle-track-queue.json", [](Outboxes& o, int n) { o.offlineIdle->enqueue(idle(n)); },
         [](Outboxes& o) { o.offlineIdle->count(); }},
    };
    return all;
  }

  Outboxes() { restart(); }

  // New instances over the same folder, as at the next start.
  void restart() {
    chunks.reset();
    pendingIdle.reset();
    offlineIdle.reset();
    tasks = std::make_unique<PendingTaskQueue>(h.dir.path(), h.clock);
    chunks = std::make_unique<OfflineQueue>(h.dir.path(), h.clock, h.skew, serverClock, *tasks);
    pendingIdle = std::make_unique<PendingIdleQueue>(h.dir.path(), h.client, h.user, *tasks, h.clock);
    offlineIdle = std::make_unique<OfflineIdleQueue>(h.dir.path(), h.clock);
  }

  // How many entries the file holds.
  std::size_t onDisk(const Kind& kind) const {
    const std::optional<std::string> text = AtomicFile::read(h.dir / kind.file);
    return text ? nlohmann::json::parse(*text).size() : 0;
  }

  TrackPayload chunk(int n) const {
    TrackPayload payload;
    payload.trackingSessionId = std::to_string(n);
    payload.startedAt = TimeFormat::wireText(h.clock.now() - 120s);
    payload.endedAt = TimeFormat::wireText(h.clock.now() - 60s);
    payload.timeInSeconds = payload.totalTime = 60;
    return payload;
  }

  test::APIClientHarness h;
  ServerClock serverClock{h.clock, h.skew};
  std::unique_ptr<PendingTaskQueue> tasks;
  std::unique_ptr<OfflineQueue> chunks;
  std::unique_ptr<PendingIdleQueue> pendingIdle;
  std::unique_ptr<OfflineIdleQueue> offlineIdle;
};

// Out of descriptors at the first read: the next write used to replace the
// file with the new entry alone (20 of 20 queued entries lost). Now the
// file is left as it is, the failure is logged and reported, and the file is
// read again at the next operation.
TEST(OutboxFileFaultsIntegrationTest, AFirstReadThatFailsNeverReplacesTheFile) {
  for (const Outboxes::Kind& kind : Outboxes::kinds()) {
    SCOPED_TRACE(kind.file);
    Outboxes outboxes;
    for (int n = 1; n <= 20; ++n) kind.enqueue(outboxes, n);
    ASSERT_EQ(outboxes.onDisk(kind), 20u);
    const std::optional<std::string> before = AtomicFile::read(outboxes.h.dir / kind.file);
    outboxes.restart();
    test::LogWatch log{std::string("OfflineQueue:"), "PendingTaskQueue:", "IdleQueue:", "OfflineIdleQueue:"};
    {
      const fs::path file = outboxes.h.dir / kind.file;
      test::ScopedSyscalls fault;
      fault.table.open = [&](const char* path, int flags, mode_t mode) {
        if (file == path) {
          errno = EMFILE;
          return -1;
        }
        return Syscalls::real().open(path, flags, mode);
      };
      kind.enqueue(outboxes, 21);
    }
    EXPECT_EQ(AtomicFile::read(outboxes.h.dir / kind.file), before);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_NE(log.entries()[0].find(std::string(kind.file) + " could not be read"), std::string::npos);
    EXPECT_EQ(outboxes.h.reportKinds(), std::vector<std::string>{"store_unreadable"});

    kind.enqueue(outboxes, 22);
    EXPECT_EQ(outboxes.onDisk(kind), 22u);
  }
}

// A full disk, a read-only folder or a folder in the file's place: the
// failure is logged and reported, the entries stay in memory and the write
// is tried again at the next operation.
TEST(OutboxFileFaultsIntegrationTest, AFailedWriteIsReportedAndTriedAgain) {
  for (const Outboxes::Kind& kind : Outboxes::kinds()) {
    SCOPED_TRACE(kind.file);
    Outboxes outboxes;
    kind.enqueue(outboxes, 1);
    test::LogWatch log{"StoreFile:"};
    {
      test::ScopedSyscalls fault;
      fault.table.rename = [](const char* from, const char* to) {
        if (std::string_view(to).ends_with(".json")) {
          errno = ENOSPC;
          return -1;
        }
        return Syscalls::real().rename(from, to);
      };
      kind.enqueue(outboxes, 2);
    }
    EXPECT_EQ(outboxes.onDisk(kind), 1u);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN StoreFile: could not write " + std::string(kind.file) +
                                                      "; the change is kept in memory"});
    EXPECT_EQ(outboxes.h.reportKinds(), std::vector<std::string>{"store_unwritable"});

    kind.touch(outboxes);
    EXPECT_EQ(outboxes.onDisk(kind), 2u);
  }
}

}  // namespace
}  // namespace halvora
