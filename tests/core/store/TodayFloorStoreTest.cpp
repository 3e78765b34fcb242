#include "core/store/TodayFloorStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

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
using Entries = TodayFloorStore::Entries;

constexpr const char* kToday = "2026-01-15";
constexpr const char* kTomorrow = "2026-01-16";
constexpr std::int64_t kUser = 7;
constexpr std::optional<std::int64_t> kNone = std::nullopt;

class TodayFloorStoreTest : public testing::Test {
 protected:
  fs::path file() const { return dir / "today-floor.json"; }
  std::optional<json> onDisk() const {
    std::optional<std::string> text = AtomicFile::read(file());
    if (!text) return std::nullopt;
    return json::parse(*text);
  }

  test::TempDir dir;
  test::FakeClock clock;
};

// Every case starts from today's record for the user: total 100, project 1 at
// 50, task 9 at 40, and then makes one call. The file is removed before the
// call, so whether it exists afterwards tells whether the call wrote.
TEST_F(TodayFloorStoreTest, OperationsRaiseSetAndReplaceAsEachPromises) {
  using Op = std::function<void(TodayFloorStore&)>;
  struct Case {
    const char* name;
    Op op;
    bool writes;
    const char* day;  // the day then read back
    std::int64_t total;
    Entries projects;
    Entries tasks;
  };
  const Entries seededProjects{{"1", 50}};
  const Entries seededTasks{{"9", 40}};
  const Case cases[] = {
      {"bump higher", [](auto& s) { s.bump(kToday, kUser, 150); }, true, kToday, 150, seededProjects, seededTasks},
      {"bump lower", [](auto& s) { s.bump(kToday, kUser, 80); }, false, kToday, 100, seededProjects, seededTasks},
      {"bump new day 0", [](auto& s) { s.bump(kTomorrow, kUser, 0); }, false, kTomorrow, 0, {}, {}},
      {"bump new day 5", [](auto& s) { s.bump(kTomorrow, kUser, 5); }, true, kTomorrow, 5, {}, {}},
      {"scoped: lower total, nothing raised",
       [](auto& s) { s.bumpScoped(kToday, kUser, 80, 1, 30, 9, 20); }, false, kToday, 100, seededProjects,
       seededTasks},
      {"scoped: lower total, task raised", [](auto& s) { s.bumpScoped(kToday, kUser, 80, kNone, 0, 9, 60); }, true,
       kToday, 100, seededProjects, {{"9", 60}}},
      {"scoped: project 0 and no task leave the maps",
       [](auto& s) { s.bumpScoped(kToday, kUser, 120, 2, 0, kNone, 70); }, true, kToday, 120, seededProjects,
       seededTasks},
      {"scoped: both entries raised", [](auto& s) { s.bumpScoped(kToday, kUser, 100, 2, 5, 8, 6); }, true, kToday,
       100, {{"1", 50}, {"2", 5}}, {{"8", 6}, {"9", 40}}},
      {"scoped: new day 0, nothing raised", [](auto& s) { s.bumpScoped(kTomorrow, kUser, 0, 3, 0, 4, 0); }, false,
       kTomorrow, 0, {}, {}},
      {"scoped: new day 0, project raised", [](auto& s) { s.bumpScoped(kTomorrow, kUser, 0, 3, 30, kNone, 0); },
       true, kTomorrow, 0, {{"3", 30}}, {}},
      {"rebase lower keeps the maps", [](auto& s) { s.rebase(kToday, kUser, 60); }, true, kToday, 60,
       seededProjects, seededTasks},
      {"rebase negative", [](auto& s) { s.rebase(kToday, kUser, -1); }, false, kToday, 100, seededProjects,
       seededTasks},
      {"rebase new day starts empty", [](auto& s) { s.rebase(kTomorrow, kUser, 30); }, true, kTomorrow, 30, {}, {}},
      {"rebaseScoped sets lower, -1 leaves the project",
       [](auto& s) { s.rebaseScoped(kToday, kUser, 90, 1, -1, 9, 10); }, true, kToday, 90, seededProjects,
       {{"9", 10}}},
      {"rebaseScoped 0 sets 0", [](auto& s) { s.rebaseScoped(kToday, kUser, 100, 1, 0, kNone, 5); }, true, kToday,
       100, {{"1", 0}}, seededTasks},
      {"rebaseScoped negative total", [](auto& s) { s.rebaseScoped(kToday, kUser, -5, 1, 70, 9, 70); }, false,
       kToday, 100, seededProjects, seededTasks},
      {"reconcile nothing given", [](auto& s) { s.reconcileRows(kToday, kUser, kNone, {}); }, false, kToday, 100,
       seededProjects, seededTasks},
      {"reconcile -5 becomes 0", [](auto& s) { s.reconcileRows(kToday, kUser, -5, {}); }, true, kToday, 0,
       seededProjects, seededTasks},
      {"reconcile lower server value replaces", [](auto& s) { s.reconcileRows(kToday, kUser, kNone, {{"1", 20}}); },
       true, kToday, 100, {{"1", 20}}, seededTasks},
      {"reconcile keeps projects the server left out",
       [](auto& s) { s.reconcileRows(kToday, kUser, 100, {{"2", 5}}); }, true, kToday, 100,
       {{"1", 50}, {"2", 5}}, seededTasks},
      {"reconcile identical values", [](auto& s) { s.reconcileRows(kToday, kUser, 100, {{"1", 50}}); }, false,
       kToday, 100, seededProjects, seededTasks},
      {"reconcile negative value skipped", [](auto& s) { s.reconcileRows(kToday, kUser, kNone, {{"1", -3}}); },
       false, kToday, 100, seededProjects, seededTasks},
      {"reconcile new day replaces even with nothing to adopt",
       [](auto& s) { s.reconcileRows(kTomorrow, kUser, kNone, {{"1", -3}}); }, true, kTomorrow, 0, {}, {}},
      {"reconcile new day", [](auto& s) { s.reconcileRows(kTomorrow, kUser, 12, {{"4", 6}}); }, true, kTomorrow, 12,
       {{"4", 6}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    TodayFloorStore store(caseDir.path(), clock);
    store.rebaseScoped(kToday, kUser, 100, 1, 50, 9, 40);
    fs::remove(caseDir / "today-floor.json");

    c.op(store);

    EXPECT_EQ(fs::exists(caseDir / "today-floor.json"), c.writes);
    EXPECT_EQ(store.read(c.day, kUser), c.total);
    TodayFloorStore::Rows rows = store.readRows(c.day, kUser);
    EXPECT_EQ(rows.projects, c.projects);
    EXPECT_EQ(rows.tasks, c.tasks);
    // A write for another day replaces today's record.
    if (c.writes && std::string(c.day) == kTomorrow) {
      EXPECT_EQ(store.read(kToday, kUser), 0);
    }
  }
}

TEST_F(TodayFloorStoreTest, AnEmptyDayKeyChangesAndReadsNothing) {
  TodayFloorStore store(dir.path(), clock);
  store.rebaseScoped(kToday, kNone, 100, 1, 50, 9, 40);
  fs::remove(file());

  store.bump("", kNone, 500);
  store.bumpScoped("", kNone, 500, 1, 500, 9, 500);
  store.rebase("", kNone, 500);
  store.rebaseScoped("", kNone, 500, 1, 500, 9, 500);
  store.reconcileRows("", kNone, 500, {{"1", 500}});

  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store.read("", kNone), 0);
  EXPECT_TRUE(store.readRows("", kNone).projects.empty());
  EXPECT_EQ(store.read(kToday, kNone), 100);
}

TEST_F(TodayFloorStoreTest, ARecordBelongsToExactlyOneDayKeyAndUser) {
  struct Case {
    std::optional<std::int64_t> stored;
    const char* day;
    std::optional<std::int64_t> asked;
    std::int64_t total;
  };
  const Case cases[] = {
      {kNone, kToday, kNone, 100},   {kUser, kToday, kUser, 100},  {kNone, kToday, kUser, 0},
      {kUser, kToday, kNone, 0},     {kUser, kToday, 8, 0},        {kUser, kTomorrow, kUser, 0},
      {kUser, "2026-1-15", kUser, 0}, {kUser, "2026-01-14", kUser, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.day) + " stored " + (c.stored ? "user" : "none") + " asked " +
                 (c.asked ? std::to_string(*c.asked) : "none"));
    test::TempDir caseDir;
    TodayFloorStore store(caseDir.path(), clock);
    store.rebaseScoped(kToday, c.stored, 100, 1, 50, kNone, 0);

    EXPECT_EQ(store.read(c.day, c.asked), c.total);
    EXPECT_EQ(store.readRows(c.day, c.asked).projects.empty(), c.total == 0);
  }
}

TEST_F(TodayFloorStoreTest, FileHoldsTheRecordAndANewProcessReadsItBack) {
  {
    TodayFloorStore store(dir.path(), clock);
    store.bumpScoped(kToday, kUser, 30, 1, 20, 9, 10);
    store.bumpScoped(kToday, kNone, 5, kNone, 0, kNone, 0);  // another user replaces it
  }
  EXPECT_EQ(onDisk(), json::parse(R"({"dayKey":"2026-01-15","seconds":5,"projects":{},"tasks":{}})"));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  TodayFloorStore writer(dir.path(), clock);
  writer.rebaseScoped(kToday, kUser, 30, 1, 20, 9, 10);
  EXPECT_EQ(onDisk(), json::parse(R"({"dayKey":"2026-01-15","userId":7,"seconds":30,)"
                                  R"("projects":{"1":20},"tasks":{"9":10}})"));
  TodayFloorStore reader(dir.path(), clock);
  EXPECT_EQ(reader.read(kToday, kUser), 30);
  EXPECT_EQ(reader.readRows(kToday, kUser).tasks, (Entries{{"9", 10}}));
}

TEST_F(TodayFloorStoreTest, FirstUseReadsWhatIsOnDisk) {
  struct Case {
    const char* name;
    const char* content;
    std::int64_t total;
    Entries projects;
    bool copiedAside;
    bool openFails = false;
  };
  const Case cases[] = {
      {"whole record", R"({"dayKey":"2026-01-15","userId":7,"seconds":10,"projects":{"1":4},"tasks":{"9":3}})", 10,
       {{"1", 4}}, false},
      {"maps missing or null", R"({"dayKey":"2026-01-15","userId":7,"seconds":10,"tasks":null})", 10, {}, false},
      {"whole numbers written as floats", R"({"dayKey":"2026-01-15","userId":7.0,"seconds":10.0})", 10, {}, false},
      {"no day key", R"({"userId":7,"seconds":10})", 0, {}, true},
      {"no seconds", R"({"dayKey":"2026-01-15","userId":7})", 0, {}, true},
      {"mistyped entry", R"({"dayKey":"2026-01-15","userId":7,"seconds":10,"projects":{"1":"4"}})", 0, {}, true},
      {"projects not an object", R"({"dayKey":"2026-01-15","userId":7,"seconds":10,"projects":[]})", 0, {}, true},
      {"not JSON", "{\"dayKey\":", 0, {}, true},
      {"unreadable", R"({"dayKey":"2026-01-15","userId":7,"seconds":10})", 0, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    const fs::path path = caseDir / "today-floor.json";
    std::ofstream(path) << c.content;
    TodayFloorStore store(caseDir.path(), clock);
    {
      std::optional<test::UnreadableFile> fault;
      if (c.openFails) fault.emplace(path);
      EXPECT_EQ(store.read(kToday, kUser), c.total);
    }

    EXPECT_EQ(store.readRows(kToday, kUser).projects, c.projects);
    const fs::path copy = StoreFile::corruptCopyPath(path, clock.now());
    EXPECT_EQ(fs::exists(copy), c.copiedAside);
    if (c.copiedAside) {
      EXPECT_EQ(AtomicFile::read(copy), c.content);
    }
  }
}

TEST_F(TodayFloorStoreTest, FileIsReadOnceAndMemoryStaysTheTruth) {
  TodayFloorStore store(dir.path(), clock);
  EXPECT_EQ(store.read(kToday, kUser), 0);  // no file yet
  std::ofstream(file()) << R"({"dayKey":"2026-01-15","userId":7,"seconds":99})";
  EXPECT_EQ(store.read(kToday, kUser), 0);

  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = EIO;
      return -1;
    };
    store.bump(kToday, kUser, 40);
  }
  EXPECT_EQ(store.read(kToday, kUser), 40);
  EXPECT_EQ(onDisk()->at("seconds"), 99);
  store.bump(kToday, kUser, 41);  // the next successful write carries it
  EXPECT_EQ(onDisk()->at("seconds"), 41);
}

TEST_F(TodayFloorStoreTest, AFolderInPlaceOfTheFileReadsAsEmpty) {
  fs::create_directories(file() / "inner");
  TodayFloorStore store(dir.path(), clock);
  EXPECT_EQ(store.read(kToday, kUser), 0);
  store.bump(kToday, kUser, 40);
  EXPECT_EQ(store.read(kToday, kUser), 40);
}

TEST_F(TodayFloorStoreTest, ClearForgetsTheRecordEvenWhenTheFileCannotBeDeleted) {
  TodayFloorStore store(dir.path(), clock);
  store.rebaseScoped(kToday, kUser, 100, 1, 50, 9, 40);
  store.clear();
  EXPECT_FALSE(fs::exists(file()));

  std::ofstream(file()) << R"({"dayKey":"2026-01-15","userId":7,"seconds":99})";
  EXPECT_EQ(store.read(kToday, kUser), 0);  // not read again in this process

  fs::remove(file());
  fs::create_directories(file() / "inner");
  store.bump(kToday, kUser, 40);  // cannot land on disk; memory holds it
  EXPECT_EQ(store.read(kToday, kUser), 40);
  store.clear();  // nor can the folder be deleted
  EXPECT_EQ(store.read(kToday, kUser), 0);
  fs::remove_all(file());

  store.bumpScoped(kToday, kUser, 10, kNone, 0, 9, 5);
  EXPECT_EQ(onDisk(), json::parse(R"({"dayKey":"2026-01-15","userId":7,"seconds":10,)"
                                  R"("projects":{},"tasks":{"9":5}})"));
}

// A record that could not be read at first use (out of descriptors) is not
// written over: it is read at the next use, and only then replaced.
TEST_F(TodayFloorStoreTest, AnUnreadableFileIsNotWrittenOver) {
  TodayFloorStore(dir.path(), clock).bump(kToday, kUser, 3600);
  const std::optional<json> before = onDisk();
  TodayFloorStore store(dir.path(), clock);
  {
    test::UnreadableFile fault(file());
    store.bump(kToday, kUser, 100);
  }
  EXPECT_EQ(onDisk(), before);
  EXPECT_EQ(store.read(kToday, kUser), 3600);
  store.bump(kToday, kUser, 3700);
  EXPECT_EQ(onDisk()->at("seconds"), 3700);
}

}  // namespace
}  // namespace halvora
