#include "app/services/PreferencesStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The ten values in declared order, for comparing whole stores.
std::vector<long long> valuesOf(const PreferencesStore& s) {
  return {s.autoStart(),           s.closeToTray(),      s.noActivityAlert(),   s.noActivityAlertMinutes(),
          s.notifyProjectAssign(), s.notifyProjectUnassign(), s.notifyTaskAssign(), s.notifyTaskUnassign(),
          s.notifyTaskCompleted(), s.miniTimerEnabled()};
}

const std::vector<long long> kDefaults = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// A file with every key, the given minutes text and `extra` members spliced in.
std::string fileWith(const std::string& minutes, const std::string& replace = "", const std::string& by = "") {
  std::string text = R"({"autoStart": false, "closeToTray": false, "noActivityAlert": false, "noActivityAlertMinutes": )" +
                     minutes +
                     R"(, "notifyProjectAssign": false, "notifyProjectUnassign": false, "notifyTaskAssign": false,
      "notifyTaskUnassign": false, "notifyTaskCompleted": false, "miniTimerEnabled": false, "unknown": [1]})";
  if (!replace.empty()) text.replace(text.find(replace), replace.size(), by);
  return text;
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  void writeFile(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  fs::path file() const { return dir.path() / "Halvora" / "settings.json"; }
  void SetUp() override { fs::create_directories(file().parent_path()); }

  test::TempDir dir;
};

TEST_F(PreferencesStoreTest, NoFileGivesTheDefaultsAndCreatesNone) {
  fs::remove_all(file().parent_path());
  PreferencesStore store(file());
  EXPECT_EQ(valuesOf(store), kDefaults);
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(PreferencesStoreTest, LoadsStrictlyAndClampsThePeriod) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<long long> values;
  };
  const std::vector<long long> allOff = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  auto offWithMinutes = [&](long long minutes) {
    auto values = allOff;
    values[3] = minutes;
    return values;
  };
  const Row rows[] = {
      {"minutes 0", fileWith("0"), offWithMinutes(1)},
      {"minutes -3", fileWith("-3"), offWithMinutes(1)},
      {"minutes 9", fileWith("9"), offWithMinutes(5)},
      {"minutes 3", fileWith("3"), offWithMinutes(3)},
      {"minutes 2.0 (a whole number)", fileWith("2.0"), offWithMinutes(2)},
      {"minutes 1.5", fileWith("1.5"), kDefaults},
      {"minutes as text", fileWith("\"2\""), kDefaults},
      {"optional keys missing",
       fileWith("2", R"(, "notifyTaskCompleted": false, "miniTimerEnabled": false)", ""),
       {0, 0, 0, 2, 0, 0, 0, 0, 1, 1}},
      {"optional keys null",
       fileWith("2", R"("notifyTaskCompleted": false, "miniTimerEnabled": false)",
                R"("notifyTaskCompleted": null, "miniTimerEnabled": null)"),
       {0, 0, 0, 2, 0, 0, 0, 0, 1, 1}},
      {"optional key not a Boolean", fileWith("2", R"("miniTimerEnabled": false)", R"("miniTimerEnabled": 0)"),
       kDefaults},
      {"autoStart as the text \"false\"", fileWith("2", R"("autoStart": false)", R"("autoStart": "false")"), kDefaults},
      {"closeToTray missing", fileWith("2", R"("closeToTray": false, )", ""), kDefaults},
      {"required key null", fileWith("2", R"("closeToTray": false)", R"("closeToTray": null)"), kDefaults},
      {"not JSON", "{autoStart: true", kDefaults},
      {"an array", "[]", kDefaults},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(row.text);
    PreferencesStore store(file());
    EXPECT_EQ(valuesOf(store), row.values);
    EXPECT_EQ(readText(file()), row.text) << "loading never rewrites the file";
  }
}

// A damaged file resets every preference: a copy of it is kept aside for
// whoever wants to recover them, and the log says so.
TEST_F(PreferencesStoreTest, ADamagedFileIsKeptAsideWithAWarning) {
  writeFile("{autoStart: true");
  const test::LogWatch log("PreferencesStore");
  PreferencesStore store(file());
  EXPECT_EQ(valuesOf(store), kDefaults);
  const std::vector<std::string> entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("WARN PreferencesStore: settings.json could not be decoded")) << entries[0];
  std::vector<fs::path> copies;
  for (const auto& item : fs::directory_iterator(file().parent_path())) {
    if (item.path().filename().string().starts_with("settings.json.corrupt-")) copies.push_back(item.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readText(copies[0]), "{autoStart: true");
}

TEST_F(PreferencesStoreTest, SavesEveryKeySortedWithThePeriodClamped) {
  writeFile(fileWith("2", R"(, "notifyTaskCompleted": false, "miniTimerEnabled": false)", ""));
  PreferencesStore store(file());
  store.autoStart.set(false);
  store.closeToTray.set(true);
  store.noActivityAlert.set(true);
  store.noActivityAlertMinutes.set(7);
  store.notifyProjectAssign.set(true);
  store.notifyTaskAssign.set(true);
  store.notifyTaskUnassign.set(true);
  store.miniTimerEnabled.set(false);
  store.save();

  std::ifstream golden(fs::path(HALVORA_TESTS_DIR) / "app/services/golden/settings.json", std::ios::binary);
  ASSERT_TRUE(golden) << "golden file missing";
  std::ostringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(readText(file()), expected.str());
  EXPECT_EQ(store.noActivityAlertMinutes(), 7) << "the value in memory keeps what was set";
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  PreferencesStore reloaded(file());
  EXPECT_EQ(valuesOf(reloaded), (std::vector<long long>{0, 1, 1, 5, 1, 0, 1, 1, 1, 0}));
}

TEST_F(PreferencesStoreTest, SaveCreatesTheMissingFolder) {
  fs::remove_all(file().parent_path());
  PreferencesStore store(file());
  store.save();
  PreferencesStore reloaded(file());
  EXPECT_EQ(valuesOf(reloaded), kDefaults);
}

TEST_F(PreferencesStoreTest, AFolderThatCannotBeMadeIsLoggedAndTheValuesLiveOn) {
  fs::remove_all(file().parent_path());
  PreferencesStore store(file());
  store.noActivityAlertMinutes.set(3);
  test::LogWatch log("Prefs save failed: ");
  {
    test::ScopedSyscalls fault;
    // Only this folder: the log makes its own folder through the same table.
    fault.table.mkdir = [folder = file().parent_path().string()](const char* path, mode_t mode) {
      if (folder != path) return Syscalls::real().mkdir(path, mode);
      errno = EROFS;
      return -1;
    };
    store.save();
  }
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], "ERROR Prefs save failed: could not create the folder " + file().parent_path().string() +
                            ": Read-only file system");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store.noActivityAlertMinutes(), 3);

  store.save();
  EXPECT_EQ(PreferencesStore(file()).noActivityAlertMinutes(), 3) << "the next save works again";
}

TEST_F(PreferencesStoreTest, AFailedWriteKeepsTheOldFile) {
  writeFile(fileWith("4"));
  PreferencesStore store(file());
  store.noActivityAlertMinutes.set(2);
  test::LogWatch log("Prefs save failed: ");
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [target = file().string()](const char* from, const char* to) {
      if (target != to) return Syscalls::real().rename(from, to);
      errno = EIO;
      return -1;
    };
    store.save();
  }
  EXPECT_EQ(log.entries(), std::vector<std::string>{"ERROR Prefs save failed: could not write " + file().string()});
  EXPECT_EQ(readText(file()), fileWith("4"));
}

}  // namespace
}  // namespace halvora
