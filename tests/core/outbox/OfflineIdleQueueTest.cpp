#include "core/outbox/OfflineIdleQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "support/FakeClock.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/UnreadableFile.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

IdleTrackRequest idle(std::int64_t seconds) {
  return IdleTrackRequest{.projectId = 4,
                          .taskId = -12,
                          .idleStartedAt = "2026-01-15 09:00:00",
                          .idleEndedAt = "2026-01-15 09:10:00",
                          .timeInSeconds = seconds,
                          .resumed = seconds % 2 == 0};
}

class OfflineIdleQueueTest : public testing::Test {
 protected:
  fs::path file() const { return dir / "idle-track-queue.json"; }
  json onDisk() const { return json::parse(AtomicFile::read(file()).value_or("null")); }
  // The seconds of the queued reports, as the file lists them.
  std::vector<std::int64_t> secondsOnDisk() const {
    std::vector<std::int64_t> found;
    for (const json& entry : onDisk()) found.push_back(entry.at("request").at("time_in_seconds"));
    return found;
  }

  test::TempDir dir;
  test::FakeClock clock;
  OfflineIdleQueue queue{dir.path(), clock};
};

TEST_F(OfflineIdleQueueTest, FileListsTheReportsWithTheirIdsInQueueOrder) {
  queue.enqueue(idle(60));
  queue.enqueue(idle(60));  // the same report twice gets two ids
  queue.enqueue(idle(90));

  const json stored = onDisk();
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 3u);
  for (const json& entry : stored) {
    EXPECT_EQ(entry.size(), 2u) << entry;
    EXPECT_EQ(entry.at("id").get<std::string>().size(), 36u) << entry;
  }
  EXPECT_EQ(stored[0]["request"], json(idle(60)));
  EXPECT_EQ(stored[1]["request"], json(idle(60)));
  EXPECT_NE(stored[0]["id"], stored[1]["id"]);
  EXPECT_EQ(secondsOnDisk(), (std::vector<std::int64_t>{60, 60, 90}));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  OfflineIdleQueue restarted(dir.path(), clock);
  EXPECT_EQ(restarted.count(), 3u);
}

TEST_F(OfflineIdleQueueTest, DrainRemovesWhatWasSentUntilASendFails) {
  struct Case {
    const char* what;
    std::vector<bool> answers;  // send's answers, in turn
    int sent;
    std::vector<std::int64_t> left;
  };
  const Case cases[] = {
      {"true, true, false", {true, true, false}, 2, {3}},
      {"all delivered", {true, true, true}, 3, {}},
      {"first refused", {false}, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir caseDir;
    OfflineIdleQueue caseQueue(caseDir.path(), clock);
    for (std::int64_t seconds : {1, 2, 3}) caseQueue.enqueue(idle(seconds));

    std::vector<std::int64_t> offered;
    const int sent = caseQueue.drain([&](const IdleTrackRequest& request) {
      offered.push_back(request.timeInSeconds);
      return c.answers.at(offered.size() - 1);
    });

    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(offered.size(), c.answers.size());
    EXPECT_EQ(caseQueue.count(), c.left.size());
    std::vector<std::int64_t> onFile;
    for (const json& entry : json::parse(*AtomicFile::read(caseDir / "idle-track-queue.json")))
      onFile.push_back(entry.at("request").at("time_in_seconds"));
    EXPECT_EQ(onFile, c.left);
  }
}

TEST_F(OfflineIdleQueueTest, DrainOfAnEmptyQueueSendsNothing) {
  int calls = 0;
  EXPECT_EQ(queue.drain([&](const IdleTrackRequest&) { return ++calls > 0; }), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(OfflineIdleQueueTest, AThrowingSendCountsAsNotDeliveredAndEndsTheDrain) {
  queue.enqueue(idle(1));
  EXPECT_EQ(queue.drain([](const IdleTrackRequest&) -> bool { throw std::runtime_error("offline"); }), 0);
  EXPECT_EQ(queue.count(), 1u);
  // The drain is over: the next one runs.
  EXPECT_EQ(queue.drain([](const IdleTrackRequest&) { return true; }), 1);
}

// The lock is released while a report is being sent, so the queue may change
// under the drain; what it removes and counts follows the head it finds.
TEST_F(OfflineIdleQueueTest, DrainFollowsChangesMadeWhileItSends) {
  struct Case {
    const char* what;
    std::function<void(OfflineIdleQueue&)> duringFirstSend;
    int sent;
    std::vector<std::int64_t> offered;
    std::vector<std::int64_t> left;
  };
  const Case cases[] = {
      {"another drain answers 0 and sends nothing",
       [](OfflineIdleQueue& q) { EXPECT_EQ(q.drain([](const IdleTrackRequest&) { return true; }), 0); }, 2, {1, 2},
       {}},
      {"appended behind: sent too", [](OfflineIdleQueue& q) { q.enqueue(idle(3)); }, 3, {1, 2, 3}, {}},
      {"cleared: nothing to remove", [](OfflineIdleQueue& q) { q.clearAll(); }, 0, {1}, {}},
      {"cleared and refilled: the new head is sent, the old one not counted",
       [](OfflineIdleQueue& q) {
         q.clearAll();
         q.enqueue(idle(7));
       },
       1, {1, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir caseDir;
    OfflineIdleQueue caseQueue(caseDir.path(), clock);
    caseQueue.enqueue(idle(1));
    caseQueue.enqueue(idle(2));

    std::vector<std::int64_t> offered;
    const int sent = caseQueue.drain([&](const IdleTrackRequest& request) {
      offered.push_back(request.timeInSeconds);
      if (offered.size() == 1) c.duringFirstSend(caseQueue);
      return true;
    });

    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(caseQueue.count(), c.left.size());
    EXPECT_EQ(AtomicFile::read(caseDir / "idle-track-queue.json"), "[]");
  }
}

TEST_F(OfflineIdleQueueTest, FirstUseReadsWhatIsOnDisk) {
  const std::string entry = json{{"id", "A1"}, {"request", idle(5)}}.dump();
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
    bool openFails;
    std::size_t count;
    bool copiedAside;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false, 0, false},
      {"two entries, written by any user", "[" + entry + "," + entry + "]", false, 2, false},
      {"empty array", "[]", false, 0, false},
      {"unreadable", "[" + entry + "]", true, 0, false},
      {"not JSON", "[{\"id\":", false, 0, true},
      {"an object", entry, false, 0, true},
      {"entry without id", R"([{"request":)" + json(idle(5)).dump() + "}]", false, 0, true},
      {"entry with a broken request", R"([{"id":"A1","request":{"resumed":1}}])", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir caseDir;
    const fs::path path = caseDir / "idle-track-queue.json";
    if (c.content) std::ofstream(path) << *c.content;
    OfflineIdleQueue caseQueue(caseDir.path(), clock);
    {
      std::optional<test::UnreadableFile> fault;
      if (c.openFails) fault.emplace(path);
      EXPECT_EQ(caseQueue.count(), c.count);
    }
    const fs::path copy = StoreFile::corruptCopyPath(path, clock.now());
    EXPECT_EQ(fs::exists(copy), c.copiedAside);
    if (c.copiedAside) {
      EXPECT_EQ(AtomicFile::read(copy), c.content);
    }
    // The file is read once: later changes to it go unseen. One that could
    // not be read is read again at the next use.
    std::ofstream(path) << "[" << entry << "]";
    EXPECT_EQ(caseQueue.count(), c.openFails ? 1u : c.count);
  }
}

TEST_F(OfflineIdleQueueTest, ClearAllOfAQueueNeverLoadedReadsTheFileFirst) {
  std::ofstream(file()) << "[{broken";
  queue.clearAll();
  EXPECT_EQ(AtomicFile::read(file()), "[]");
  EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(file(), clock.now())), "[{broken");
  EXPECT_EQ(queue.count(), 0u);
}

TEST_F(OfflineIdleQueueTest, AFailedWriteKeepsTheQueueInMemory) {
  queue.enqueue(idle(1));
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = EIO;
      return -1;
    };
    queue.enqueue(idle(2));
  }
  EXPECT_EQ(queue.count(), 2u);  // the next operation tries the write again
  EXPECT_EQ(secondsOnDisk(), (std::vector<std::int64_t>{1, 2}));
  queue.enqueue(idle(3));
  EXPECT_EQ(secondsOnDisk(), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace halvora
