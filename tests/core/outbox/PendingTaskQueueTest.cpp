#include "core/outbox/PendingTaskQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/random/Uuid.h"
#include "support/FakeClock.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Ids = std::vector<std::string>;

PendingTask task(const std::string& localId, std::int64_t projectId = 1, const std::string& title = "Write report") {
  return PendingTask{.localId = localId, .projectId = projectId, .title = title, .createdAt = "2026-01-15 09:30:00"};
}

Json tasksJson(const Ids& localIds) {
  Json array = Json::array();
  for (const std::string& id : localIds) array.push_back(task(id));
  return array;
}

Ids localIds(const std::vector<PendingTask>& tasks) {
  Ids ids;
  for (const PendingTask& t : tasks) ids.push_back(t.localId);
  return ids;
}

std::optional<Json> readJson(const fs::path& file) {
  std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return std::nullopt;
  return Json::parse(*text);
}

std::optional<Ids> fileIds(const fs::path& file) {
  std::optional<Json> json = readJson(file);
  if (!json) return std::nullopt;
  return localIds(json->get<std::vector<PendingTask>>());
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Records the names of the files whose durable write reached its final
// rename, and fails those whose name starts with `failPrefix`.
struct WriteRecorder {
  test::ScopedSyscalls fault;
  Ids written;
  std::string failPrefix = "\x01";

  WriteRecorder() {
    fault.table.rename = [this](const char* from, const char* to) {
      const std::string name = fs::path(to).filename().string();
      if (name.starts_with(failPrefix)) {
        errno = EIO;
        return -1;
      }
      written.push_back(name);
      return Syscalls::real().rename(from, to);
    };
  }
};

class PendingTaskQueueTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeClock clock;

  PendingTaskQueue open() { return PendingTaskQueue(dir.path(), clock); }
  fs::path parked(std::int64_t user) const { return dir / ("parked-tasks-zelt-" + std::to_string(user) + ".json"); }
};

// FNV-1a-32 by hand for "a" (byte 0x61):
//   h = 0x811C9DC5 ^ 0x61 = 0x811C9DA4
//   h = 0x811C9DA4 * 0x01000193 mod 2^32 = 0xE40C292C = 3 826 002 220
//   3 826 002 220 mod 10^9 = 826 002 220  ->  -826 002 221
// and for "" the offset basis alone: 2 166 136 261 mod 10^9 = 166 136 261 -> -166 136 262.
// "é" hashes its two UTF-8 bytes 0xC3 0xA9, not one code point.
TEST(PendingTaskQueuePlaceholderTest, KnownValuesAndRange) {
  const struct {
    const char* localId;
    std::int64_t placeholder;
  } cases[] = {
      {"", -166136262},
      {"a", -826002221},
      {"abc", -440920332},
      {"\xC3\xA9", -513665218},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PendingTaskQueue::placeholderId(c.localId), c.placeholder) << c.localId;
  }
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t id = PendingTaskQueue::placeholderId("offline_" + Uuid::generate());
    ASSERT_GE(id, -1'000'000'000);
    ASSERT_LE(id, -1);
  }
}

TEST_F(PendingTaskQueueTest, QueueKeepsOrderAndSurvivesRestart) {
  PendingTaskQueue queue = open();
  queue.enqueue(task("a", 1));
  queue.enqueue(task("b", 2));
  queue.enqueue(task("a", 1, "Same local id again"));

  EXPECT_EQ(localIds(queue.all()), (Ids{"a", "b", "a"}));
  EXPECT_EQ(queue.count(), 3u);
  EXPECT_EQ(queue.forProject(1), (std::vector<PendingTask>{task("a", 1), task("a", 1, "Same local id again")}));
  EXPECT_TRUE(queue.forProject(3).empty());
  EXPECT_EQ(*readJson(dir / "task-queue.json"),
            Json::parse(R"([{"localId":"a","projectId":1,"title":"Write report","createdAt":"2026-01-15 09:30:00"},
                            {"localId":"b","projectId":2,"title":"Write report","createdAt":"2026-01-15 09:30:00"},
                            {"localId":"a","projectId":1,"title":"Same local id again","createdAt":"2026-01-15 09:30:00"}])"));

  queue.remove("a");  // both tasks with that local id go
  EXPECT_EQ(localIds(queue.all()), Ids{"b"});
  {
    WriteRecorder recorder;
    queue.remove("not-queued");
    EXPECT_EQ(recorder.written, Ids{"task-queue.json"});  // rewritten even though nothing changed
  }
  EXPECT_EQ(localIds(open().all()), Ids{"b"});

  queue.clear();
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(*readJson(dir / "task-queue.json"), Json::array());
}

TEST_F(PendingTaskQueueTest, PlaceholderStatesSurviveRestartAndClear) {
  {
    PendingTaskQueue queue = open();
    queue.enqueue(task("queued"));
    queue.recordResolved("abc", 512);
    queue.recordResolved("twice", 1);
    queue.recordResolved("twice", 2);
    queue.recordRefused("refused");
    queue.recordRefused("refused");
    queue.recordRefused("both");
    queue.recordResolved("both", 7);
    queue.clear();  // leaves the map and the refused set alone
  }
  EXPECT_EQ((*readJson(dir / "task-id-map-zelt.json"))["-440920332"], Json(512));
  const Json refused = *readJson(dir / "task-refused-zelt.json");
  EXPECT_EQ(refused.size(), 2u);
  EXPECT_TRUE(refused.is_array() && refused.get<std::set<std::string>>().contains(
                                        std::to_string(PendingTaskQueue::placeholderId("refused"))));
  // Keys no placeholder's text matches (a hand-edited file) are never a state.
  Json edited = *readJson(dir / "task-id-map-zelt.json");
  edited["x"] = 3;
  edited["0042"] = 4;
  std::ofstream(dir / "task-id-map-zelt.json") << edited.dump();

  PendingTaskQueue restarted = open();
  using State = PendingTaskQueue::PlaceholderState;
  const struct {
    std::int64_t placeholder;
    State expected;
  } cases[] = {
      {PendingTaskQueue::placeholderId("abc"), State::resolved(512)},
      {PendingTaskQueue::placeholderId("twice"), State::resolved(2)},
      {PendingTaskQueue::placeholderId("refused"), State::orphan()},
      {PendingTaskQueue::placeholderId("both"), State::resolved(7)},
      {PendingTaskQueue::placeholderId("queued"), State::pending()},
      {PendingTaskQueue::placeholderId("never"), State::pending()},
      {12345, State::pending()},
      {42, State::pending()},
  };
  const std::map<std::int64_t, State> listed = restarted.placeholderStates();
  for (const auto& c : cases) {
    EXPECT_TRUE(restarted.state(c.placeholder) == c.expected) << c.placeholder;
    // The listing holds exactly the placeholders that are not pending.
    const auto found = listed.find(c.placeholder);
    EXPECT_TRUE(found == listed.end() ? c.expected == State::pending() : found->second == c.expected)
        << c.placeholder;
  }
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_EQ(restarted.state(PendingTaskQueue::placeholderId("abc")).realId(), 512);
  EXPECT_EQ(restarted.state(12345).realId(), std::nullopt);
}

TEST_F(PendingTaskQueueTest, ParkAndUnpark) {
  enum class Op { park, unpark };
  const struct {
    const char* name;
    Ids queued;
    std::optional<Ids> parkedBefore;  // user 7's parked file; nullopt: none
    Op op;
    std::optional<std::int64_t> user;
    Ids queueAfter;
    std::optional<Ids> parkedAfter;
    Ids written;  // files written, in order
  } cases[] = {
      {"park with an empty queue touches nothing", {}, Ids{"p"}, Op::park, 7, {}, Ids{"p"}, {}},
      {"park appends behind the older parked tasks",
       {"a", "b"}, Ids{"p"}, Op::park, 7, {}, Ids{"p", "a", "b"},
       {"parked-tasks-zelt-7.json", "task-queue.json"}},
      {"park starts a parked file", {"a"}, std::nullopt, Op::park, 7, {}, Ids{"a"},
       {"parked-tasks-zelt-7.json", "task-queue.json"}},
      {"park without a user drops the tasks", {"a"}, std::nullopt, Op::park, std::nullopt, {}, std::nullopt,
       {"task-queue.json"}},
      {"unpark without a user", {"a"}, Ids{"p"}, Op::unpark, std::nullopt, {"a"}, Ids{"p"}, {}},
      {"unpark without a parked file", {"a"}, std::nullopt, Op::unpark, 7, {"a"}, std::nullopt, {}},
      {"unpark with an empty parked file", {"a"}, Ids{}, Op::unpark, 7, {"a"}, Ids{}, {}},
      {"unpark puts parked tasks first, skipping queued ones",
       {"b", "c"}, Ids{"a", "b", "d"}, Op::unpark, 7, {"a", "d", "b", "c"}, std::nullopt, {"task-queue.json"}},
      {"unpark with every parked task queued still writes and deletes",
       {"a"}, Ids{"a"}, Op::unpark, 7, {"a"}, std::nullopt, {"task-queue.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    StoreFile::save(folder / "task-queue.json", tasksJson(c.queued));
    if (c.parkedBefore) StoreFile::save(folder / "parked-tasks-zelt-7.json", tasksJson(*c.parkedBefore));
    PendingTaskQueue queue(folder.path(), clock);

    WriteRecorder recorder;
    if (c.op == Op::park) {
      queue.parkAll(c.user);
    } else {
      queue.unpark(c.user);
    }

    EXPECT_EQ(localIds(queue.all()), c.queueAfter);
    EXPECT_EQ(fileIds(folder / "parked-tasks-zelt-7.json"), c.parkedAfter);
    EXPECT_EQ(recorder.written, c.written);
  }
}

TEST_F(PendingTaskQueueTest, UserSigningInAgainGetsOnlyTheirTasksBack) {
  StoreFile::save(parked(9), tasksJson({"nine"}));
  const std::optional<std::string> nineBefore = AtomicFile::read(parked(9));
  {
    PendingTaskQueue queue = open();
    queue.enqueue(task("a"));
    queue.enqueue(task("b"));
    queue.parkAll(7);
    EXPECT_EQ(queue.count(), 0u);
    queue.enqueue(task("anonymous"));
    queue.parkAll(std::nullopt);
  }
  PendingTaskQueue restarted = open();
  restarted.unpark(7);
  EXPECT_EQ(localIds(restarted.all()), (Ids{"a", "b"}));
  EXPECT_FALSE(fs::exists(parked(7)));
  EXPECT_EQ(AtomicFile::read(parked(9)), nineBefore);
}

TEST_F(PendingTaskQueueTest, ParkKeepsTheQueueWhenTheParkedFileCannotBeWritten) {
  PendingTaskQueue queue = open();
  StoreFile::save(parked(7), tasksJson({"p"}));
  queue.enqueue(task("a"));
  queue.enqueue(task("b"));
  {
    WriteRecorder recorder;
    recorder.failPrefix = "parked-tasks-zelt-7";
    queue.parkAll(7);
    EXPECT_TRUE(recorder.written.empty());
  }
  EXPECT_EQ(localIds(queue.all()), (Ids{"a", "b"}));
  EXPECT_EQ(fileIds(dir / "task-queue.json"), (Ids{"a", "b"}));
  EXPECT_EQ(fileIds(parked(7)), Ids{"p"});

  queue.parkAll(7);  // the next logout parks them
  EXPECT_EQ(fileIds(parked(7)), (Ids{"p", "a", "b"}));
  EXPECT_EQ(fileIds(dir / "task-queue.json"), Ids{});
}

TEST_F(PendingTaskQueueTest, UnparkKeepsTheParkedFileWhenTheQueueCannotBeWritten) {
  PendingTaskQueue queue = open();
  queue.enqueue(task("b"));
  StoreFile::save(parked(7), tasksJson({"a"}));
  {
    WriteRecorder recorder;
    recorder.failPrefix = "task-queue.json";
    queue.unpark(7);
  }
  EXPECT_EQ(localIds(queue.all()), (Ids{"a", "b"}));  // memory stays authoritative
  // all() tried the failed write again; the parked file is deleted only by
  // an unpark that wrote the queue.
  EXPECT_EQ(fileIds(dir / "task-queue.json"), (Ids{"a", "b"}));
  EXPECT_EQ(fileIds(parked(7)), Ids{"a"});

  queue.unpark(7);  // "a" is queued already: only the write and the delete remain
  EXPECT_EQ(localIds(queue.all()), (Ids{"a", "b"}));
  EXPECT_EQ(fileIds(dir / "task-queue.json"), (Ids{"a", "b"}));
  EXPECT_FALSE(fs::exists(parked(7)));
}

TEST_F(PendingTaskQueueTest, UndecodableFilesAreCopiedAsideBeforeBeingReplaced) {
  const struct {
    const char* file;
    const char* content;
    std::function<void(PendingTaskQueue&)> change;
  } cases[] = {
      {"task-queue.json", R"([{"localId":"x","projectId":"1","title":"t","createdAt":"c"}])",
       [](PendingTaskQueue& q) { q.enqueue(task("a")); }},
      {"task-id-map-zelt.json", R"({"-1":"512"})", [](PendingTaskQueue& q) { q.recordResolved("a", 1); }},
      {"task-refused-zelt.json", "{not json", [](PendingTaskQueue& q) { q.recordRefused("a"); }},
      {"parked-tasks-zelt-7.json", "[1]",
       [](PendingTaskQueue& q) {
         q.enqueue(task("a"));
         q.parkAll(7);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir folder;
    const fs::path file = folder / c.file;
    writeText(file, c.content);
    PendingTaskQueue queue(folder.path(), clock);

    c.change(queue);

    EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(file, clock.now())), c.content);
    EXPECT_NE(AtomicFile::read(file), c.content);
    EXPECT_TRUE(readJson(file).has_value());
    Log::waitForPendingWrites();
    EXPECT_NE(Log::tail(5, 10000)->find(std::string("PendingTaskQueue: ") + c.file + " could not be decoded"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace halvora
