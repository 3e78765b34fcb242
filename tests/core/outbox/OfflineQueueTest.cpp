#include "core/outbox/OfflineQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log/Log.h"
#include "core/outbox/DeliveryJournal.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/time/TimeFormat.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Labels = std::vector<std::string>;

// Makes every durable write whose target name contains `fragment` fail.
void failWritesTo(test::ScopedSyscalls& fault, std::string fragment) {
  fault.table.rename = [fragment](const char* from, const char* to) {
    if (std::string_view(to).find(fragment) != std::string_view::npos) {
      errno = EIO;
      return -1;
    }
    return Syscalls::real().rename(from, to);
  };
}

// An upload that answers from a script by chunk label (the tracking session
// id) and records what it was given. Unscripted chunks are delivered.
struct ScriptedUpload {
  std::map<std::string, UploadVerdict> verdicts;
  std::vector<TrackPayload> sent;

  Labels labels() const {
    Labels out;
    for (const TrackPayload& chunk : sent) out.push_back(chunk.trackingSessionId.value_or("?"));
    return out;
  }
  OfflineQueue::Upload operator()() {
    return [this](const TrackPayload& chunk) {
      sent.push_back(chunk);
      auto found = verdicts.find(chunk.trackingSessionId.value_or(""));
      return found == verdicts.end() ? UploadVerdict::delivered() : found->second;
    };
  }
};

class OfflineQueueTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeClock clock;
  ClockSkewMonitor monitor{clock};
  ServerClock serverClock{clock, monitor};
  PendingTaskQueue tasks{dir.path(), clock};
  std::unique_ptr<OfflineQueue> queue = fresh();

  // Another outbox over the same folder, as after a restart.
  std::unique_ptr<OfflineQueue> fresh() {
    return std::make_unique<OfflineQueue>(dir.path(), clock, monitor, serverClock, tasks);
  }

  // A chunk named by `label` (kept in its tracking session id) ending
  // `endFromNow` after the local clock.
  TrackPayload chunk(const std::string& label, std::chrono::seconds endFromNow = -60s) const {
    const WallTime end = clock.now() + endFromNow;
    TrackPayload payload;
    payload.trackingSessionId = label;
    payload.startedAt = TimeFormat::wireText(end - 60s);
    payload.endedAt = TimeFormat::wireText(end);
    payload.timeInSeconds = payload.totalTime = 60;
    return payload;
  }

  void enqueue(const Labels& labels) {
    for (const std::string& label : labels) queue->enqueue(chunk(label));
  }

  fs::path queueFile() const { return dir / "track-queue.json"; }
  fs::path parkedFile(int user) const { return dir / ("parked-tracks-zelt-" + std::to_string(user) + ".json"); }
  fs::path archiveFolder() const { return dir / "rejected-tracks-zelt"; }
  fs::path archiveFile(const std::string& prefix, const TrackPayload& sent) const {
    return archiveFolder() / (prefix + "-" + sent.id + ".json");
  }

  static json readJson(const fs::path& file) { return json::parse(AtomicFile::read(file).value()); }

  // The labels of the chunks a file holds, in order.
  static Labels fileLabels(const fs::path& file) {
    Labels labels;
    for (const json& item : readJson(file)) labels.push_back(item.value("tracking_session_id", "?"));
    return labels;
  }

  std::vector<std::string> archiveNames() const {
    std::vector<std::string> names;
    if (!fs::exists(archiveFolder())) return names;
    for (const auto& entry : fs::directory_iterator(archiveFolder())) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  void writeArchive(const std::string& name, const json& content) {
    ASSERT_TRUE(StoreFile::save(archiveFolder() / name, content));
  }

  // Makes the monitor's offset (local clock minus server clock) exactly
  // `localAhead`: a clock step is its first sample. (Unlike server answers,
  // it files no report when the clock turns out to be ahead.)
  void setOffset(std::chrono::seconds localAhead) { monitor.applyLocalStep(double(localAhead.count())); }
};

// A window title with invalid bytes used to fail every later rewrite of the
// queue, silently, so the chunks queued after it were lost at the next quit.
TEST_F(OfflineQueueTest, AChunkWithInvalidUtf8IsStoredWithReplacementCharacters) {
  TrackPayload bad = chunk("A");
  bad.apps = std::vector<TrackApp>{{.appName = "Ed\xFFitor", .name = "Title \xC3(", .seconds = 60}};
  queue->enqueue(bad);
  queue->enqueue(chunk("B"));
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"A", "B"}));

  queue = fresh();
  ScriptedUpload upload;
  EXPECT_EQ(queue->drain(upload()), 2);
  ASSERT_EQ(upload.labels(), (Labels{"A", "B"}));
  const TrackApp& app = upload.sent[0].apps->at(0);
  EXPECT_EQ(app.appName, "Ed\xEF\xBF\xBDitor");
  EXPECT_EQ(app.name, "Title \xEF\xBF\xBD(");
}

TEST_F(OfflineQueueTest, StoresEveryChangeAndReadsItBackAfterARestart) {
  EXPECT_EQ(queue->count(), 0u);
  EXPECT_FALSE(fs::exists(queueFile()));

  queue->enqueue(chunk("A"));
  EXPECT_EQ(fileLabels(queueFile()), Labels{"A"});
  EXPECT_EQ(fs::status(queueFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  TrackPayload b = chunk("B");
  b.taskId = 44;
  b.apps = std::vector<TrackApp>{{.appName = "Editor", .name = "Editor", .seconds = 60}};
  queue->enqueue(b);
  EXPECT_FALSE(readJson(queueFile())[0].contains("id"));

  auto restarted = fresh();
  EXPECT_EQ(restarted->count(), 2u);
  ScriptedUpload upload;
  upload.verdicts.insert_or_assign("B", UploadVerdict::retry());
  restarted->drain(upload());
  ASSERT_EQ(upload.labels(), (Labels{"A", "B"}));
  // Same content, but a fresh in-memory identity.
  EXPECT_EQ(json(upload.sent[1]), json(b));
  EXPECT_NE(upload.sent[1].id, b.id);

  restarted->clearAll();
  EXPECT_EQ(readJson(queueFile()), json::array());
  EXPECT_EQ(fresh()->count(), 0u);
}

TEST_F(OfflineQueueTest, UndecodableQueueFileIsKeptAsideBeforeTheFirstRewrite) {
  const std::string broken = R"([{"started_at":"2026-01-15 09:00:00"}])";
  std::ofstream(queueFile()) << broken;

  EXPECT_EQ(queue->count(), 0u);
  queue->enqueue(chunk("A"));

  EXPECT_EQ(fileLabels(queueFile()), Labels{"A"});
  EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(queueFile(), clock.now())), broken);
}

TEST_F(OfflineQueueTest, ParksPerUserAndPutsParkedChunksBackAtTheHead) {
  test::LogWatch log{"OfflineQueue:"};
  queue->parkAll(7);  // empty queue: nothing to park
  EXPECT_FALSE(fs::exists(parkedFile(7)));

  enqueue({"X", "Y"});
  queue->parkAll(7);
  enqueue({"Z"});
  queue->parkAll(7);
  enqueue({"W"});
  queue->parkAll(8);
  EXPECT_EQ(fileLabels(parkedFile(7)), (Labels{"X", "Y", "Z"}));
  EXPECT_EQ(fileLabels(parkedFile(8)), Labels{"W"});
  EXPECT_EQ(fileLabels(queueFile()), Labels{});

  const std::optional<std::string> parkedForEight = AtomicFile::read(parkedFile(8));

  // After a restart: a chunk cut before anyone signed in, then sign-ins
  // that find nothing of theirs.
  queue = fresh();
  enqueue({"Q"});
  queue->unpark(std::nullopt);
  queue->unpark(9);
  EXPECT_EQ(fileLabels(queueFile()), Labels{"Q"});

  // User 7 signs in again and gets exactly their chunks back, in front.
  queue->unpark(7);
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"X", "Y", "Z", "Q"}));
  EXPECT_FALSE(fs::exists(parkedFile(7)));
  EXPECT_EQ(AtomicFile::read(parkedFile(8)), parkedForEight);
  EXPECT_EQ(fresh()->count(), 4u);

  // User 7 logs out undelivered and user 8 signs in: only W is theirs.
  queue->parkAll(7);
  queue->unpark(8);
  EXPECT_EQ(fileLabels(queueFile()), Labels{"W"});
  EXPECT_EQ(fileLabels(parkedFile(7)), (Labels{"X", "Y", "Z", "Q"}));
  EXPECT_FALSE(fs::exists(parkedFile(8)));

  EXPECT_EQ(log.entries(),
            (Labels{"INFO OfflineQueue: parked 2 undelivered chunk(s) for user 7 — re-imported on next login",
                    "INFO OfflineQueue: parked 1 undelivered chunk(s) for user 7 — re-imported on next login",
                    "INFO OfflineQueue: parked 1 undelivered chunk(s) for user 8 — re-imported on next login",
                    "INFO OfflineQueue: re-imported 3 parked chunk(s) for user 7",
                    "INFO OfflineQueue: parked 4 undelivered chunk(s) for user 7 — re-imported on next login",
                    "INFO OfflineQueue: re-imported 1 parked chunk(s) for user 8"}));
}

TEST_F(OfflineQueueTest, EmptyOrUndecodableParkedFileIsNeitherAppliedNorDeleted) {
  enqueue({"Q"});
  for (const std::string content : {"[]", "{oops"}) {
    SCOPED_TRACE(content);
    std::ofstream(parkedFile(7)) << content;
    queue->unpark(7);
    EXPECT_EQ(AtomicFile::read(parkedFile(7)), content);
    EXPECT_EQ(fileLabels(queueFile()), Labels{"Q"});
  }

  // Parking into the undecodable file starts it afresh, after a copy.
  queue->parkAll(7);
  EXPECT_EQ(fileLabels(parkedFile(7)), Labels{"Q"});
  EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(parkedFile(7), clock.now())), "{oops");
}

TEST_F(OfflineQueueTest, ParkingWithoutAUserArchivesEachChunkForGood) {
  test::LogWatch log{"OfflineQueue:"};
  enqueue({"X", "Y"});
  queue->parkAll(std::nullopt);

  EXPECT_EQ(queue->count(), 0u);
  EXPECT_EQ(fileLabels(queueFile()), Labels{});
  const std::vector<std::string> names = archiveNames();
  ASSERT_EQ(names.size(), 2u);
  Labels archived;
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with("logout-") && name.ends_with(".json") && name.size() == 7 + 36 + 5) << name;
    const json record = readJson(archiveFolder() / name);
    EXPECT_EQ(record["rejectReason"], "logout_unknown_user");
    EXPECT_EQ(record["requeueCount"], 0);
    archived.push_back(record["payload"]["tracking_session_id"].get<std::string>());
    const Labels entries = log.entries();
    EXPECT_NE(std::ranges::find(entries, "WARN OfflineQueue: archived logout chunk " + name.substr(7, 36) +
                                                   " (time NOT billed, reason=logout_unknown_user) to "
                                                   "rejected-tracks-zelt/"),
              entries.end());
  }
  std::ranges::sort(archived);
  EXPECT_EQ(archived, (Labels{"X", "Y"}));

  // Never sent again, however old.
  clock.advance(24h);
  ScriptedUpload upload;
  queue->drain(upload());
  EXPECT_TRUE(upload.sent.empty());
  EXPECT_EQ(archiveNames(), names);
}

// A chunk leaves one file only once the file that takes it has been written.
TEST_F(OfflineQueueTest, FailedWritesNeverLeaveAChunkWithoutAFile) {
  enqueue({"X", "Y"});
  {
    test::ScopedSyscalls fault;
    failWritesTo(fault, "parked-tracks-zelt-7");
    queue->parkAll(7);
  }
  EXPECT_FALSE(fs::exists(parkedFile(7)));
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"X", "Y"}));
  EXPECT_EQ(queue->count(), 2u);

  {
    test::ScopedSyscalls fault;
    failWritesTo(fault, "rejected-tracks-zelt");
    queue->parkAll(std::nullopt);
  }
  EXPECT_EQ(archiveNames(), std::vector<std::string>{});
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"X", "Y"}));

  queue->parkAll(7);
  enqueue({"Q"});
  {
    test::ScopedSyscalls fault;
    failWritesTo(fault, "track-queue.json");
    queue->unpark(7);
  }
  // The parked file stays the chunks' home; the queue did not take them in
  // memory either, so the next unpark brings them back exactly once.
  EXPECT_EQ(fileLabels(parkedFile(7)), (Labels{"X", "Y"}));
  EXPECT_EQ(queue->count(), 1u);
  queue->unpark(7);
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"X", "Y", "Q"}));
  EXPECT_EQ(queue->count(), 3u);
  EXPECT_FALSE(fs::exists(parkedFile(7)));
}

TEST_F(OfflineQueueTest, VerdictsDecideWhereEachChunkGoes) {
  struct Case {
    std::string name;
    Labels queued;
    std::map<std::string, UploadVerdict> verdicts;
    bool uploadThrows;
    Labels sent;
    int processed;
    Labels left;
    // Archive file of chunk A: reason or "-" for none; empty: no file.
    std::optional<std::string> archivedReason;
  };
  const std::vector<Case> cases = {
      {"all delivered", {"A", "B", "C"}, {}, false, {"A", "B", "C"}, 3, {}, {}},
      {"refused with a reason", {"A", "B"}, {{"A", UploadVerdict::rejected("http_409")}}, false, {"A", "B"}, 2, {},
       "http_409"},
      {"refused without a reason", {"A"}, {{"A", UploadVerdict::rejected()}}, false, {"A"}, 1, {}, "-"},
      {"retry moves the head behind the others", {"A", "B", "C"}, {{"A", UploadVerdict::retry()}}, false, {"A"}, 0,
       {"B", "C", "A"}, {}},
      {"retry after a delivery", {"A", "B", "C"}, {{"B", UploadVerdict::retry()}}, false, {"A", "B"}, 1, {"C", "B"},
       {}},
      {"retry of a lone chunk", {"A"}, {{"A", UploadVerdict::retry()}}, false, {"A"}, 0, {"A"}, {}},
      {"a throwing upload counts as retry", {"A", "B"}, {}, true, {"A"}, 0, {"B", "A"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    PendingTaskQueue caseTasks(caseDir.path(), clock);
    OfflineQueue q(caseDir.path(), clock, monitor, serverClock, caseTasks);
    for (const std::string& label : c.queued) q.enqueue(chunk(label));
    monitor.setHolding(true);
    test::LogWatch log{"OfflineQueue:"};
    ScriptedUpload upload;
    upload.verdicts = c.verdicts;
    std::vector<int> progress;

    const int processed =
        q.drain(c.uploadThrows ? OfflineQueue::Upload([&](const TrackPayload& sent) -> UploadVerdict {
          upload.sent.push_back(sent);
          throw std::runtime_error("no network");
        })
                               : upload(),
                [&](int n) { progress.push_back(n); });

    EXPECT_EQ(upload.labels(), c.sent);
    EXPECT_EQ(processed, c.processed);
    std::vector<int> expectedProgress;
    for (int n = 1; n <= c.processed; ++n) expectedProgress.push_back(n);
    EXPECT_EQ(progress, expectedProgress);
    EXPECT_EQ(fileLabels(caseDir / "track-queue.json"), c.left);
    EXPECT_EQ(q.count(), c.left.size());
    EXPECT_FALSE(monitor.isHolding());

    const fs::path folder = caseDir / "rejected-tracks-zelt";
    if (!c.archivedReason) {
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    const TrackPayload& a = upload.sent.at(0);
    const json record = readJson(folder / ("rejected-" + a.id + ".json"));
    EXPECT_EQ(record["payload"], json(chunk("A")));
    EXPECT_EQ(record["rejectedAt"].get<double>(), TimeFormat::secondsSince2001(clock.now()));
    EXPECT_EQ(record["requeueCount"], 0);
    const std::string reason = *c.archivedReason == "-" ? "(none)" : *c.archivedReason;
    if (*c.archivedReason == "-") {
      EXPECT_FALSE(record.contains("rejectReason"));
    } else {
      EXPECT_EQ(record["rejectReason"], reason);
    }
    EXPECT_EQ(log.entries(), Labels{"WARN OfflineQueue: archived rejected chunk " + a.id +
                                    " (time NOT billed, reason=" + reason + ") to rejected-tracks-zelt/"});
  }
}

TEST_F(OfflineQueueTest, NothingHappensWhileTheLocalClockIsAhead) {
  // A first drain leaves one chunk held for its pending task.
  TrackPayload waiting = chunk("held");
  waiting.taskId = PendingTaskQueue::placeholderId("offline_t");
  queue->enqueue(waiting);
  queue->drain(ScriptedUpload()());
  ASSERT_EQ(queue->heldForUnsyncedTask(), 1u);

  enqueue({"A"});
  writeArchive("rejected-old.json", {{"payload", chunk("R", -3600s)}, {"requeueCount", 0}});
  monitor.setHolding(true);
  setOffset(200s);
  ASSERT_TRUE(monitor.isAhead());

  ScriptedUpload upload;
  EXPECT_EQ(queue->drain(upload()), 0);
  EXPECT_TRUE(upload.sent.empty());
  EXPECT_EQ(archiveNames(), std::vector<std::string>{"rejected-old.json"});
  EXPECT_TRUE(monitor.isHolding());
  EXPECT_EQ(queue->heldForUnsyncedTask(), 1u);
}

TEST_F(OfflineQueueTest, ChunksOfOfflineCreatedTasksWaitForTheirServerId) {
  test::LogWatch log{"OfflineQueue:"};
  TrackPayload pending = chunk("pending");
  pending.taskId = PendingTaskQueue::placeholderId("offline_p");
  TrackPayload resolved = chunk("resolved");
  resolved.taskId = PendingTaskQueue::placeholderId("offline_r");
  TrackPayload orphan = chunk("orphan");
  orphan.taskId = PendingTaskQueue::placeholderId("offline_o");
  tasks.recordResolved("offline_r", 812);
  tasks.recordRefused("offline_o");
  queue->enqueue(pending);
  queue->enqueue(orphan);
  queue->enqueue(resolved);
  enqueue({"B"});

  ScriptedUpload upload;
  upload.verdicts.insert_or_assign("resolved", UploadVerdict::retry());
  EXPECT_EQ(queue->drain(upload()), 0);

  // The pending chunk went to the back, the orphan into the archive without
  // counting, and the resolved one was sent with its real id.
  ASSERT_EQ(upload.labels(), Labels{"resolved"});
  EXPECT_EQ(upload.sent[0].taskId, 812);
  EXPECT_EQ(fileLabels(queueFile()), (Labels{"B", "pending", "resolved"}));
  EXPECT_EQ(readJson(queueFile())[2]["task_id"], 812);
  ASSERT_EQ(archiveNames().size(), 1u);
  const json record = readJson(archiveFolder() / archiveNames()[0]);
  EXPECT_EQ(record["rejectReason"], "task_unresolved");
  EXPECT_EQ(record["payload"]["task_id"], *orphan.taskId);
  const Labels entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].starts_with("WARN OfflineQueue: archived rejected chunk "));
  EXPECT_EQ(entries[1], "WARN OfflineQueue: chunk for a task that never synced — archived (task_unresolved)");

  // B and the resolved chunk are delivered; the pending chunk comes round
  // again and stops the drain.
  upload = {};
  EXPECT_EQ(queue->drain(upload()), 2);
  EXPECT_EQ(upload.labels(), (Labels{"B", "resolved"}));
  EXPECT_EQ(queue->heldForUnsyncedTask(), 1u);
  EXPECT_EQ(fileLabels(queueFile()), Labels{"pending"});

  // Once the task is known, the chunk goes out with the real id.
  tasks.recordResolved("offline_p", 900);
  upload = {};
  EXPECT_EQ(queue->drain(upload()), 1);
  ASSERT_EQ(upload.labels(), Labels{"pending"});
  EXPECT_EQ(upload.sent[0].taskId, 900);
  EXPECT_EQ(queue->heldForUnsyncedTask(), 0u);
}

TEST_F(OfflineQueueTest, FutureStampedHeadHoldsTheDrain) {
  struct Case {
    std::string name;
    std::chrono::seconds localAhead;  // monitor offset (below the ahead threshold)
    std::chrono::seconds endFromLocalNow;
    std::optional<std::string> endedAt;  // replaces the chunk's end text
    bool holds;
  };
  const std::vector<Case> cases = {
      {"241 s ahead of the server", 0s, 241s, {}, true},
      {"exactly 240 s ahead", 0s, 240s, {}, false},
      {"judged by the server-aligned clock", 100s, 141s, {}, true},
      {"inside the server-aligned limit", 100s, 140s, {}, false},
      {"end that does not parse", 0s, 0s, "2026-13-99 99:99:99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock caseClock;
    ClockSkewMonitor caseMonitor(caseClock);
    ServerClock caseServerClock(caseClock, caseMonitor);
    test::TempDir caseDir;
    PendingTaskQueue caseTasks(caseDir.path(), caseClock);
    OfflineQueue q(caseDir.path(), caseClock, caseMonitor, caseServerClock, caseTasks);
    caseMonitor.applyLocalStep(double(c.localAhead.count()));
    TrackPayload head = chunk("F", c.endFromLocalNow);
    if (c.endedAt) head.endedAt = *c.endedAt;
    q.enqueue(head);
    q.enqueue(chunk("B"));
    test::LogWatch log{"OfflineQueue:"};

    ScriptedUpload upload;
    const int processed = q.drain(upload());

    EXPECT_EQ(caseMonitor.isHolding(), c.holds);
    if (c.holds) {
      EXPECT_EQ(processed, 0);
      EXPECT_TRUE(upload.sent.empty());
      EXPECT_EQ(fileLabels(caseDir / "track-queue.json"), (Labels{"F", "B"}));
      EXPECT_EQ(log.entries(), Labels{"INFO OfflineQueue: head chunk future-stamped (" + head.endedAt +
                                      ") — holding until real time catches up"});
    } else {
      EXPECT_EQ(processed, 2);
      EXPECT_EQ(upload.labels(), (Labels{"F", "B"}));
    }
  }
}

TEST_F(OfflineQueueTest, ArchivedChunksReturnOnlyWhenRefusedForTheirTimeStamp) {
  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> reason;  // absent: no "rejectReason"
    std::chrono::seconds endFromServerNow;
    std::int64_t requeueCount;
    std::optional<std::chrono::seconds> rejectedFromEnd;  // absent: no "rejectedAt"
    bool bare;                                            // the file holds just the chunk
    bool requeued;
    std::int64_t countWhenRefusedAgain;
  };
  const std::vector<Case> cases = {
      {"future_timestamp in any case, 61 s past", "rejected-1.json", "FUTURE_TimeStamp", -61s, 0, 1s, false, true, 1},
      {"59 s past is too early", "rejected-1.json", "future_timestamp", -59s, 0, 1s, false, false, 0},
      {"no reason", "rejected-1.json", {}, -61s, 2, 1s, false, true, 3},
      {"bare chunk", "rejected-1.json", {}, -61s, 0, {}, true, true, 1},
      {"other reason", "rejected-1.json", "task_unresolved", -3600s, 0, 1s, false, false, 0},
      {"logout prefix", "logout-1.json", {}, -3600s, 0, 1s, false, false, 0},
      {"not a json name", "rejected-1.txt", {}, -3600s, 0, 1s, false, false, 0},
      {"at the cap, refused after its end", "rejected-1.json", {}, -3600s, 3, 1s, false, false, 0},
      {"at the cap, refused before its end", "rejected-1.json", {}, -3600s, 3, -1s, false, true, 1},
      {"at the cap, no refusal time", "rejected-1.json", {}, -3600s, 3, {}, false, false, 0},
  };
  setOffset(100s);  // the server-aligned clock runs 100 s behind ours
  const WallTime serverNow = serverClock.correctedDate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    PendingTaskQueue caseTasks(caseDir.path(), clock);
    OfflineQueue q(caseDir.path(), clock, monitor, serverClock, caseTasks);
    q.enqueue(chunk("Q"));
    TrackPayload archived = chunk("R");
    const WallTime end = serverNow + c.endFromServerNow;
    archived.endedAt = TimeFormat::wireText(end);
    json content = archived;
    if (!c.bare) {
      content = {{"payload", archived}, {"requeueCount", c.requeueCount}};
      if (c.reason) content["rejectReason"] = *c.reason;
      if (c.rejectedFromEnd) content["rejectedAt"] = TimeFormat::secondsSince2001(end + *c.rejectedFromEnd);
    }
    const fs::path file = caseDir / "rejected-tracks-zelt" / c.file;
    ASSERT_TRUE(StoreFile::save(file, content));
    test::LogWatch log{"OfflineQueue:"};

    ScriptedUpload upload;
    upload.verdicts.insert_or_assign("R", UploadVerdict::rejected("future_timestamp"));
    q.drain(upload());

    if (!c.requeued) {
      EXPECT_EQ(upload.labels(), Labels{"Q"});
      EXPECT_EQ(AtomicFile::read(file), content.dump());
      continue;
    }
    EXPECT_EQ(upload.labels(), (Labels{"R", "Q"}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(log.entries().at(0),
              "INFO OfflineQueue: re-queued 1 previously rejected chunk(s) — clock now agrees with server");
    // Refused again: the count it was re-queued with travels into the new file.
    const json again = readJson(caseDir / "rejected-tracks-zelt" / ("rejected-" + upload.sent[0].id + ".json"));
    EXPECT_EQ(again["requeueCount"], c.countWhenRefusedAgain);
    EXPECT_EQ(again["payload"], json(archived));
  }
}

TEST_F(OfflineQueueTest, LastChunkRequeuedInAPassGoesFirst) {
  enqueue({"Q"});
  for (const std::string label : {"1", "2", "3"}) {
    writeArchive("rejected-" + label + ".json", {{"payload", chunk(label, -3600s)}, {"requeueCount", 0}});
  }
  writeArchive("rejected-broken.json", "not a chunk");
  test::LogWatch log{"OfflineQueue:"};

  ScriptedUpload upload;
  EXPECT_EQ(queue->drain(upload()), 4);

  EXPECT_EQ(upload.labels(), (Labels{"3", "2", "1", "Q"}));
  // The undecodable file is left where it is, without copies.
  EXPECT_EQ(archiveNames(), std::vector<std::string>{"rejected-broken.json"});
  EXPECT_EQ(log.entries(),
            Labels{"INFO OfflineQueue: re-queued 3 previously rejected chunk(s) — clock now agrees with server"});
}

TEST_F(OfflineQueueTest, ChunkRefusedForItsTimeStampReturnsAtMostMaxRequeuesTimes) {
  enqueue({"R"});
  ScriptedUpload upload;
  upload.verdicts.insert_or_assign("R", UploadVerdict::rejected("future_timestamp"));
  for (int drain = 0; drain < RejectedChunkArchive::maxRequeues + 3; ++drain) {
    queue->drain(upload());
    clock.advance(1min);
  }
  EXPECT_EQ(upload.sent.size(), 1u + RejectedChunkArchive::maxRequeues);
  ASSERT_EQ(archiveNames().size(), 1u);
  EXPECT_EQ(readJson(archiveFolder() / archiveNames()[0])["requeueCount"], RejectedChunkArchive::maxRequeues);
  EXPECT_EQ(queue->count(), 0u);
}

TEST_F(OfflineQueueTest, ArchiveFileIsDeletedOnlyOnceTheQueueFileHoldsTheChunk) {
  enqueue({"Q"});
  writeArchive("rejected-1.json", {{"payload", chunk("R", -3600s)}, {"requeueCount", 0}});
  ScriptedUpload upload;
  upload.verdicts.insert_or_assign("Q", UploadVerdict::retry());
  {
    test::ScopedSyscalls fault;
    failWritesTo(fault, "track-queue.json");
    queue->drain(upload());
  }
  EXPECT_EQ(upload.labels(), Labels{"Q"});
  EXPECT_EQ(archiveNames(), std::vector<std::string>{"rejected-1.json"});
  EXPECT_EQ(fileLabels(queueFile()), Labels{"Q"});

  // Once the queue can be written the chunk comes back exactly once.
  upload = {};
  upload.verdicts.insert_or_assign("Q", UploadVerdict::retry());
  queue->drain(upload());
  EXPECT_EQ(upload.labels(), (Labels{"R", "Q"}));
  EXPECT_EQ(archiveNames(), std::vector<std::string>{});
  EXPECT_EQ(fileLabels(queueFile()), Labels{"Q"});
}

TEST_F(OfflineQueueTest, ChunkThatCannotBeArchivedStaysQueuedAndIsRetried) {
  TrackPayload orphan = chunk("orphan");
  orphan.taskId = PendingTaskQueue::placeholderId("offline_o");
  tasks.recordRefused("offline_o");
  struct Case {
    std::string name;
    Labels queued;
    Labels sent;
    Labels left;
  };
  const std::vector<Case> cases = {
      {"refused upload", {"A", "B"}, {"A"}, {"B", "A"}},
      {"refused task", {"orphan", "B"}, {}, {"B", "orphan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue->clearAll();
    for (const std::string& label : c.queued) queue->enqueue(label == "orphan" ? orphan : chunk(label));
    ScriptedUpload upload;
    upload.verdicts.insert_or_assign("A", UploadVerdict::rejected("http_422"));
    {
      test::ScopedSyscalls fault;
      failWritesTo(fault, "rejected-tracks-zelt");
      EXPECT_EQ(queue->drain(upload()), 0);
    }
    EXPECT_EQ(upload.labels(), c.sent);
    EXPECT_EQ(fileLabels(queueFile()), c.left);
    EXPECT_EQ(archiveNames(), std::vector<std::string>{});

    // With the folder writable again the chunk is archived after all.
    queue->drain(upload());
    EXPECT_EQ(archiveNames().size(), 1u);
    EXPECT_EQ(queue->count(), 0u);
    fs::remove_all(archiveFolder());
  }
}

TEST_F(OfflineQueueTest, OtherOperationsRunWhileAnUploadIsInFlight) {
  enqueue({"A", "B"});
  int nestedCalls = 0;
  ScriptedUpload nested;
  const OfflineQueue::Upload upload = [&](const TrackPayload& sent) {
    if (sent.trackingSessionId == "A") {
      // A second drain returns at once and sends nothing.
      EXPECT_EQ(queue->drain(nested()), 0);
      queue->enqueue(chunk("C"));
    }
    ++nestedCalls;
    return UploadVerdict::delivered();
  };
  EXPECT_EQ(queue->drain(upload), 3);  // C joined the same pass
  EXPECT_EQ(nestedCalls, 3);
  EXPECT_TRUE(nested.sent.empty());

  // A logout during the upload empties the queue: nothing is counted for the
  // chunk in flight, and it is parked, not lost.
  enqueue({"D", "E"});
  const OfflineQueue::Upload parkingUpload = [&](const TrackPayload&) {
    queue->parkAll(7);
    return UploadVerdict::delivered();
  };
  EXPECT_EQ(queue->drain(parkingUpload), 0);
  EXPECT_EQ(fileLabels(parkedFile(7)), (Labels{"D", "E"}));
  EXPECT_EQ(queue->count(), 0u);

  // Parked chunks put back at the head during an upload are sent first, and
  // the chunk in flight is settled only when it is the head again.
  queue->enqueue(chunk("F"));
  Labels order;
  const OfflineQueue::Upload unparkingUpload = [&](const TrackPayload& sent) {
    order.push_back(sent.trackingSessionId.value());
    if (sent.trackingSessionId == "F" && order.size() == 1) queue->unpark(7);
    return UploadVerdict::delivered();
  };
  EXPECT_EQ(queue->drain(unparkingUpload), 3);
  EXPECT_EQ(order, (Labels{"F", "D", "E", "F"}));
  EXPECT_EQ(queue->count(), 0u);
}

// Settling a chunk of a long queue used to rewrite the whole remaining file,
// so a backlog cost bytes in the square of its length. A drain now rewrites
// the file only when as many of its bytes are settled as live, and a stop in
// between (a kill, a power loss) leaves the file with every undelivered chunk
// and the journal saying which of its first chunks went.
TEST_F(OfflineQueueTest, SettledChunksAreJournaledAndFoldedIntoTheFile) {
  const Labels queued = {"A", "B", "C", "D", "E", "F", "G", "H"};
  enqueue(queued);
  int fileRewrites = 0;
  test::ScopedSyscalls counting;
  counting.table.rename = [&](const char* from, const char* to) {
    if (fs::path(to).filename() == "track-queue.json") ++fileRewrites;
    return Syscalls::real().rename(from, to);
  };
  // The folder as a stop after the third delivery leaves it.
  test::TempDir stopped;
  const int processed = queue->drain(ScriptedUpload()(), [&](int done) {
    if (done != 3) return;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), stopped / entry.path().filename());
  });
  EXPECT_EQ(processed, 8);
  EXPECT_EQ(fileLabels(queueFile()), Labels{});
  // 8 before: one per chunk. Now at the half, the quarter, ... and empty.
  EXPECT_LE(fileRewrites, 4);

  const fs::path journal = stopped / "track-queue-delivered.txt";
  ASSERT_TRUE(fs::exists(journal));
  // A reader of the file alone still finds every undelivered chunk.
  ASSERT_EQ(fileLabels(stopped / "track-queue.json"), queued);
  const std::string journalText = AtomicFile::read(journal).value();

  struct Case {
    std::string name;
    // Turns the stopped folder into the one a start finds.
    std::function<void(const fs::path& folder)> change;
    Labels left;
  };
  const std::vector<Case> cases = {
      {"as stopped", [](const fs::path&) {}, {"D", "E", "F", "G", "H"}},
      {"the last line cut short by a power loss",
       [&](const fs::path& folder) {
         std::ofstream(folder / "track-queue-delivered.txt", std::ios::trunc)
             << journalText.substr(0, journalText.size() - 5);
       },
       {"C", "D", "E", "F", "G", "H"}},
      {"the file rewritten by another agent since",
       [&](const fs::path& folder) {
         ASSERT_TRUE(StoreFile::save(folder / "track-queue.json", json::array({chunk("A"), chunk("B"), chunk("Z")})));
       },
       {"A", "B", "Z"}},
      {"lines that do not name the file's head",
       [&](const fs::path& folder) {
         json other = readJson(folder / "track-queue.json");
         std::swap(other[0], other[1]);
         const std::string text = StoreFile::encode(other);
         ASSERT_TRUE(AtomicFile::write(text, folder / "track-queue.json"));
         const std::size_t header = journalText.find('\n');
         std::ofstream(folder / "track-queue-delivered.txt", std::ios::trunc)
             << journalText.substr(0, header - 64) << DeliveryJournal::baseOf(text) << journalText.substr(header);
       },
       {"B", "A", "C", "D", "E", "F", "G", "H"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir start;
    for (const auto& entry : fs::directory_iterator(stopped.path()))
      fs::copy_file(entry.path(), start / entry.path().filename());
    c.change(start.path());
    PendingTaskQueue caseTasks(start.path(), clock);
    OfflineQueue restarted(start.path(), clock, monitor, serverClock, caseTasks);
    EXPECT_EQ(restarted.count(), c.left.size());
    // The first operation folds what the journal settled into the file.
    EXPECT_EQ(fileLabels(start / "track-queue.json"), c.left);
    EXPECT_FALSE(fs::exists(start / "track-queue-delivered.txt"));
    ScriptedUpload upload;
    restarted.drain(upload());
    EXPECT_EQ(upload.labels(), c.left);
  }
}

// A journal line that cannot be written costs a rewrite instead; nothing is
// settled on disk that was not delivered, nor kept that was.
TEST_F(OfflineQueueTest, AJournalThatCannotBeWrittenFallsBackToRewrites) {
  enqueue({"A", "B", "C", "D", "E", "F"});
  test::ScopedSyscalls fault;
  failWritesTo(fault, "track-queue-delivered");
  std::vector<Labels> onDisk;
  EXPECT_EQ(queue->drain(ScriptedUpload()(), [&](int) { onDisk.push_back(fileLabels(queueFile())); }), 6);
  EXPECT_EQ(onDisk, (std::vector<Labels>{{"B", "C", "D", "E", "F"}, {"C", "D", "E", "F"}, {"D", "E", "F"},
                                         {"E", "F"}, {"F"}, {}}));
  EXPECT_FALSE(fs::exists(dir / "track-queue-delivered.txt"));
}

}  // namespace
}  // namespace halvora
