#include "core/log/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/PlantedFifo.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Each test logs into a support folder of its own.
class LogTest : public testing::Test {
 protected:
  void SetUp() override { Log::setDiagnosticsEnabled(false); }
  void TearDown() override {
    Log::setDiagnosticsEnabled(false);
    Log::setRotationEnabled(false);
  }

  fs::path logs() const { return home.path() / "Halvora" / "logs"; }
  fs::path current() const { return logs() / "halvora.log"; }

  test::TempDir home;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", home.path()};
};

TEST_F(LogTest, FormatsOneEntryPerLine) {
  const WallTime at = std::chrono::sys_days(std::chrono::year(2026) / 3 / 9) + std::chrono::hours(23) +
                      std::chrono::minutes(5) + std::chrono::milliseconds(7042);
  EXPECT_EQ(Log::formatLine(at, Log::Level::warn, "/src/core/sync/SyncService.cpp", 88, "Sync: stalled"),
            "2026-03-09 23:05:07.042 [WARN] SyncService.cpp:88  Sync: stalled\n");
  EXPECT_EQ(Log::formatLine(at, Log::Level::info, "Main.cpp", 1, "title: evil\n2026-03-09 [ERROR] forged"),
            "2026-03-09 23:05:07.042 [INFO] Main.cpp:1  title: evil\\n2026-03-09 [ERROR] forged\n");
}

TEST_F(LogTest, LevelWordsRoundTrip) {
  for (auto [level, word] : {std::pair{Log::Level::debug, "DEBUG"}, {Log::Level::info, "INFO"},
                             {Log::Level::warn, "WARN"}, {Log::Level::error, "ERROR"}}) {
    EXPECT_EQ(Log::rawValue(level), word);
    EXPECT_EQ(Log::levelFromRaw(word), level);
  }
  EXPECT_EQ(Log::levelFromRaw("info"), std::nullopt);
}

TEST_F(LogTest, FirstEntryCreatesTheFileWithOneLine) {
  Log::info("hello");
  Log::waitForPendingWrites();
  const std::string content = readFile(current());
  EXPECT_TRUE(std::regex_match(content, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] LogTest\.cpp:\d+  hello\n)")))
      << content;
  EXPECT_EQ(fs::status(current()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogTest, LevelFunctionsWriteTheirWords) {
  Log::warn("w");
  Log::error("e");
  Log::waitForPendingWrites();
  const std::string content = readFile(current());
  EXPECT_NE(content.find("[WARN] LogTest.cpp:"), std::string::npos);
  EXPECT_NE(content.find("[ERROR] LogTest.cpp:"), std::string::npos);
}

TEST_F(LogTest, DebugIsGatedByTheSwitchAndNotEvaluatedWhileOff) {
  int evaluations = 0;
  auto message = [&] {
    ++evaluations;
    return std::string("detail");
  };
  Log::debug(message);
  Log::waitForPendingWrites();
  EXPECT_EQ(evaluations, 0);
  EXPECT_FALSE(fs::exists(current()));

  Log::setDiagnosticsEnabled(true);  // takes effect at the next call
  Log::debug(message);
  Log::waitForPendingWrites();
  EXPECT_EQ(evaluations, 1);
  EXPECT_NE(readFile(current()).find("[DEBUG] LogTest.cpp:"), std::string::npos);
}

TEST_F(LogTest, RotationShiftsOlderFilesAndStartsAFreshFile) {
  struct Case {
    std::string name;
    std::uintmax_t currentSize;
    std::vector<int> oldPresent;        // numbered files present before
    bool rotates;
    std::vector<std::pair<int, int>> expected;  // file n now holds what file m held (0 = current)
    // Off: a process that does not hold the support folder (a copy handing
    // over) only appends.
    bool rotationOn = true;
  };
  const std::uintmax_t limit = 2 * 1024 * 1024;
  const Case cases[] = {
      {"below limit", limit - 1, {1, 2, 3, 4}, false, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"exactly at limit, all present", limit, {1, 2, 3, 4}, true, {{1, 0}, {2, 1}, {3, 2}, {4, 3}}},
      {"file 2 missing", limit, {1, 3}, true, {{1, 0}, {2, 1}, {4, 3}}},
      {"past the limit, rotation off", limit + 1, {1, 2, 3, 4}, false, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log::setRotationEnabled(c.rotationOn);
    fs::remove_all(logs());
    fs::create_directories(logs());
    writeFile(current(), std::string(c.currentSize, 'c'));
    for (int n : c.oldPresent) writeFile(logs() / ("halvora." + std::to_string(n) + ".log"), "old " + std::to_string(n));
    auto contentOf = [&](int n) { return n == 0 ? std::string(c.currentSize, 'c') : "old " + std::to_string(n); };

    Log::info("trigger");
    Log::waitForPendingWrites();

    for (auto [now, was] : c.expected)
      EXPECT_EQ(readFile(logs() / ("halvora." + std::to_string(now) + ".log")), contentOf(was)) << now;
    const std::string fresh = readFile(current());
    if (c.rotates) {
      EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 1);
      EXPECT_NE(fresh.find("trigger"), std::string::npos);
      if (std::find(c.oldPresent.begin(), c.oldPresent.end(), 2) == c.oldPresent.end()) {
        EXPECT_FALSE(fs::exists(logs() / "halvora.3.log"));
      }
    } else {
      EXPECT_EQ(fresh.substr(0, c.currentSize), contentOf(0));
      EXPECT_NE(fresh.find("trigger", c.currentSize), std::string::npos);
    }
  }
}

TEST_F(LogTest, DeletedLogFolderIsRecreated) {
  Log::info("first");
  Log::waitForPendingWrites();
  fs::remove_all(home.path() / "Halvora");
  Log::info("second");
  Log::waitForPendingWrites();
  const std::string content = readFile(current());
  EXPECT_NE(content.find("second"), std::string::npos);
  EXPECT_EQ(content.find("first"), std::string::npos);
}

// Entries never go through a link or into a FIFO planted as the log file.
TEST_F(LogTest, PlantedLinkOrFifoTakesNoEntries) {
  fs::create_directories(logs());
  std::ofstream(home.path() / "elsewhere") << "untouched\n";
  fs::create_symlink(home.path() / "elsewhere", current());
  Log::info("through a link");
  Log::waitForPendingWrites();
  std::stringstream linked;
  linked << std::ifstream(home.path() / "elsewhere").rdbuf();
  EXPECT_EQ(linked.str(), "untouched\n");

  fs::remove(current());
  test::PlantedFifo fifo(current(), "");
  ASSERT_TRUE(fifo.planted());
  Log::info("into a FIFO");
  Log::waitForPendingWrites();
  char buffer[64];
  const int reader = ::open(current().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
  ::close(reader);
}

TEST_F(LogTest, TailTakesLastPiecesThenLastCharacters) {
  fs::create_directories(logs());
  writeFile(current(), "one\ntwo\nthree \xE2\x82\xAC\n");
  struct Case {
    std::size_t lines, maxChars;
    std::string expected;
  };
  const Case cases[] = {
      {0, 100, ""},
      {1, 100, ""},  // the piece after the final line feed
      {2, 100, "three \xE2\x82\xAC\n"},
      {3, 100, "two\nthree \xE2\x82\xAC\n"},
      {10, 100, "one\ntwo\nthree \xE2\x82\xAC\n"},
      {3, 4, "e \xE2\x82\xAC\n"},  // may start mid-line, counts characters not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(Log::tail(c.lines, c.maxChars), c.expected) << c.lines << "/" << c.maxChars;
}

TEST_F(LogTest, TailIsNothingForMissingOrNonUtf8File) {
  EXPECT_EQ(Log::tail(5, 100), std::nullopt);
  fs::create_directories(logs());
  writeFile(current(), "bad \xFF\n");
  EXPECT_EQ(Log::tail(5, 100), std::nullopt);
}

}  // namespace
}  // namespace halvora
