#include "core/store/OfflineDataCache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>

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
using Objects = OfflineDataCache::Objects;

const Objects kProjects = {
    json{{"id", 4}, {"name", "Ops"}, {"todayTime", 12.5}, {"archived", false}, {"owner", nullptr},
         {"tags", {"a", json{{"nested", json::array()}}}}},
    json{{"id", 5}, {"name", "Naïve ✓"}},
};

class OfflineDataCacheTest : public testing::Test {
 protected:
  void put(const std::string& name, const std::string& content) const { std::ofstream(dir / name) << content; }

  test::TempDir dir;
  test::FakeClock clock;
  OfflineDataCache cache{dir.path(), clock};
};

TEST_F(OfflineDataCacheTest, GivesBackWhatWasSavedUnchanged) {
  cache.saveProjects(kProjects, 3600, "2026-01-14");
  cache.saveTasks({json{{"id", 1}, {"title", "a"}}}, 4);
  cache.saveTasks({json{{"id", 2}}, json{{"id", 3}}}, 5);
  cache.saveTasks({}, 6);

  std::optional<OfflineDataCache::CachedProjects> loaded = cache.loadProjects();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->projects, kProjects);
  EXPECT_EQ(loaded->todayTimes, 3600);
  EXPECT_EQ(loaded->dayKey, "2026-01-14");  // an old day is the caller's business
  EXPECT_EQ(cache.loadTasks(4), (Objects{json{{"id", 1}, {"title", "a"}}}));
  EXPECT_EQ(cache.loadTasks(5)->size(), 2u);
  EXPECT_EQ(cache.loadTasks(6), Objects{});

  json file = json::parse(*AtomicFile::read(dir / "projects-cache.json"));
  EXPECT_EQ(file.size(), 3u);
  EXPECT_EQ(file["todayTimes"], 3600);
  EXPECT_EQ(json::parse(*AtomicFile::read(dir / "tasks-cache-5.json")), json::parse(R"([{"id":2},{"id":3}])"));
  EXPECT_EQ(fs::status(dir / "tasks-cache-5.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OfflineDataCacheTest, LoadsProjectsOnlyFromAnObjectWithAProjectsArray) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool present;
    std::int64_t todayTimes;
    std::string dayKey;
    bool openFails = false;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false, 0, ""},
      {"unreadable", R"({"projects":[]})", false, 0, "", true},
      {"empty file", "", false, 0, ""},
      {"not JSON", "{\"projects\":[", false, 0, ""},
      {"top-level array", "[]", false, 0, ""},
      {"no projects", R"({"dayKey":"2026-01-15","todayTimes":5})", false, 0, ""},
      {"projects an object", R"({"projects":{}})", false, 0, ""},
      {"projects not objects", R"({"projects":[1]})", false, 0, ""},
      {"bare projects", R"({"projects":[]})", true, 0, ""},
      {"mistyped extras", R"({"projects":[],"todayTimes":"12","dayKey":20260115})", true, 0, ""},
      {"fractional total", R"({"projects":[],"todayTimes":12.5,"dayKey":"d"})", true, 0, "d"},
      {"whole", R"({"projects":[{}],"todayTimes":12,"dayKey":"d","extra":1})", true, 12, "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    if (c.content) std::ofstream(caseDir / "projects-cache.json") << *c.content;
    std::optional<test::UnreadableFile> fault;
    if (c.openFails) fault.emplace(caseDir / "projects-cache.json");

    std::optional<OfflineDataCache::CachedProjects> loaded = OfflineDataCache(caseDir.path(), clock).loadProjects();

    ASSERT_EQ(loaded.has_value(), c.present);
    if (!c.present) continue;
    EXPECT_EQ(loaded->todayTimes, c.todayTimes);
    EXPECT_EQ(loaded->dayKey, c.dayKey);
  }
}

TEST_F(OfflineDataCacheTest, LoadsTasksOnlyFromAnArrayOfObjects) {
  put("tasks-cache-1.json", R"({"id":1})");
  put("tasks-cache-2.json", R"([{"id":1},2])");
  put("tasks-cache-3.json", "[{");
  fs::create_directories(dir / "tasks-cache-4.json" / "inner");
  put("tasks-cache-5.json", R"([{"id":1}])");

  for (std::int64_t project : {0, 1, 2, 3, 4}) EXPECT_FALSE(cache.loadTasks(project)) << project;
  EXPECT_TRUE(cache.loadTasks(5));
}

// Cached server data nested a million levels deep would overflow the stack
// while it is decoded; it is refused like any undecodable file.
TEST_F(OfflineDataCacheTest, DataNestedTooDeepReadsAsNoCache) {
  const std::size_t depth = 1'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  put("projects-cache.json", R"({"dayKey":"d","todayTimes":1,"projects":[{"id":1,"custom":)" + deep + "}]}");
  put("tasks-cache-1.json", R"([{"id":1,"custom":)" + deep + "}]");
  EXPECT_FALSE(cache.loadProjects());
  EXPECT_FALSE(cache.loadTasks(1));
}

TEST_F(OfflineDataCacheTest, ValuesJsonCannotCarryWriteNothing) {
  const std::string earlierProjects = R"({"dayKey":"d","todayTimes":1,"projects":[]})";
  const std::string earlierTasks = R"([{"id":1}])";
  struct Case {
    const char* name;
    Objects value;
  };
  const Case cases[] = {
      {"NaN", {json{{"x", std::nan("")}}}},
      {"infinity deep down", {json{{"x", json::array({json{{"y", INFINITY}}})}}}},
      {"invalid UTF-8", {json{{"name", "bad \xFF"}}}},
      {"not an object", {json{{"id", 1}}, json(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("projects-cache.json", earlierProjects);
    put("tasks-cache-1.json", earlierTasks);

    cache.saveProjects(c.value, 5, "e");
    cache.saveTasks(c.value, 1);

    EXPECT_EQ(AtomicFile::read(dir / "projects-cache.json"), earlierProjects);
    EXPECT_EQ(AtomicFile::read(dir / "tasks-cache-1.json"), earlierTasks);
  }
}

TEST_F(OfflineDataCacheTest, AFailedWriteLeavesTheEarlierFile) {
  cache.saveTasks({json{{"id", 1}}}, 1);
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = EIO;
      return -1;
    };
    cache.saveTasks({json{{"id", 2}}}, 1);
  }
  EXPECT_EQ(cache.loadTasks(1), (Objects{json{{"id", 1}}}));
}

// Loads stay silent; a save about to replace a file that does not decode
// keeps a copy of it first.
TEST_F(OfflineDataCacheTest, AnUndecodableFileIsCopiedAsideBeforeASaveReplacesIt) {
  struct Case {
    const char* file;
    const char* content;
    bool copiedAside;
  };
  const Case cases[] = {
      {"projects-cache.json", R"({"projects":"lost"})", true},
      {"projects-cache.json", R"({"projects":[],"todayTimes":"x"})", false},
      {"tasks-cache-1.json", R"({"id":1})", true},
      {"tasks-cache-1.json", "[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.content);
    test::TempDir caseDir;
    OfflineDataCache caseCache(caseDir.path(), clock);
    const fs::path path = caseDir / c.file;
    const fs::path copy = StoreFile::corruptCopyPath(path, clock.now());
    std::ofstream(path) << c.content;

    caseCache.loadProjects();
    caseCache.loadTasks(1);
    EXPECT_FALSE(fs::exists(copy));

    caseCache.saveProjects(kProjects, 1, "d");
    caseCache.saveTasks(kProjects, 1);
    EXPECT_EQ(fs::exists(copy), c.copiedAside);
    if (c.copiedAside) {
      EXPECT_EQ(AtomicFile::read(copy), c.content);
    }
  }
}

TEST_F(OfflineDataCacheTest, ClearAllRemovesOnlyTheCacheFiles) {
  cache.saveProjects(kProjects, 1, "d");
  cache.saveTasks(kProjects, 1);
  cache.saveTasks(kProjects, -2);
  put("tasks-cache-3.json.corrupt-20260115T100000Z", "{");
  fs::create_directories(dir / "tasks-cache-old" / "inner");
  const std::set<std::string> others = {"today-floor.json", "projects-cache.json.corrupt-20260115T100000Z",
                                        "my-tasks-cache-1.json", "track-queue.json"};
  for (const std::string& name : others) put(name, "{}");

  cache.clearAll();

  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, others);
  EXPECT_FALSE(cache.loadProjects());
}

TEST_F(OfflineDataCacheTest, ClearAllWithoutAFolderDoesNothing) {
  OfflineDataCache missing(dir / "absent", clock);
  missing.clearAll();
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

}  // namespace
}  // namespace halvora
