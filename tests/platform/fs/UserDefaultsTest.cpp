#include "platform/fs/UserDefaults.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/XdgPaths.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using nlohmann::json;

json fileContent(const std::filesystem::path& file) {
  std::optional<std::string> text = AtomicFile::read(file);
  return text ? json::parse(*text, nullptr, false) : json();
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path file = dir / "config" / "user-defaults.json";
};

TEST_F(UserDefaultsTest, StoresReadsAndRemovesValues) {
  UserDefaults defaults(file);
  defaults.set("name", "Ada");
  defaults.set("interval", 2.5);
  defaults.setBool("enabled", true);

  EXPECT_EQ(defaults.stringValue("name"), "Ada");
  EXPECT_EQ(defaults.numberValue("interval"), 2.5);
  EXPECT_TRUE(defaults.boolValue("enabled"));
  EXPECT_EQ(defaults.numberValue("name"), std::nullopt);
  EXPECT_EQ(defaults.stringValue("interval"), std::nullopt);

  defaults.remove("name");
  EXPECT_EQ(defaults.object("name"), std::nullopt);
  EXPECT_EQ(fileContent(file), (json{{"interval", 2.5}, {"enabled", true}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  UserDefaults reopened(file);
  EXPECT_EQ(reopened.numberValue("interval"), 2.5);
}

TEST_F(UserDefaultsTest, BoolValueOfEachJsonType) {
  UserDefaults defaults(file);
  defaults.registerDefaults({{"true", true}, {"false", false}, {"one", 1}, {"zero", 0}, {"half", 0.5},
                             {"text", "true"}, {"null", nullptr}});
  for (const char* key : {"true", "one", "half"}) EXPECT_TRUE(defaults.boolValue(key)) << key;
  for (const char* key : {"false", "zero", "text", "null", "missing"}) EXPECT_FALSE(defaults.boolValue(key)) << key;
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerButAreNeverWritten) {
  UserDefaults defaults(file);
  defaults.registerDefaults({{"interval", 600}, {"mode", "auto"}});
  defaults.set("interval", 300);

  EXPECT_EQ(defaults.numberValue("interval"), 300);
  EXPECT_EQ(defaults.stringValue("mode"), "auto");
  EXPECT_EQ(fileContent(file), (json{{"interval", 300}}));

  defaults.remove("interval");
  EXPECT_EQ(defaults.numberValue("interval"), 600);
  EXPECT_EQ(fileContent(file), json::object());
}

TEST_F(UserDefaultsTest, SeesChangesOfAnotherWriterOnTheNextRead) {
  UserDefaults mine(file);
  UserDefaults theirs(file);
  EXPECT_EQ(mine.object("k"), std::nullopt);

  theirs.set("k", "1");
  EXPECT_EQ(mine.stringValue("k"), "1");
  // Same size, and quite likely the same time-stamp tick.
  theirs.set("k", "2");
  EXPECT_EQ(mine.stringValue("k"), "2");

  // A write merges into what the file holds rather than overwriting it.
  mine.set("own", true);
  EXPECT_EQ(fileContent(file), (json{{"k", "2"}, {"own", true}}));
  EXPECT_EQ(theirs.stringValue("k"), "2");
  EXPECT_TRUE(theirs.boolValue("own"));

  std::filesystem::remove(file);
  EXPECT_EQ(mine.object("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, UndecodableFileReadsAsEmpty) {
  for (const char* content : {"not json", "[1, 2]", "", "{\"k\": ", "\"text\""}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(AtomicFile::write(content, file));
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.object("k"), std::nullopt);
    defaults.set("k", 1);
    EXPECT_EQ(fileContent(file), (json{{"k", 1}}));
  }
}

// A value nested a million levels deep would overflow the stack when read
// out (every copy of the tree recurses); the file is refused as undecodable.
TEST_F(UserDefaultsTest, FileNestedTooDeepReadsAsEmpty) {
  const std::size_t depth = 1'000'000;
  ASSERT_TRUE(AtomicFile::write("{\"k\": " + std::string(depth, '[') + std::string(depth, ']') + "}", file));
  UserDefaults defaults(file);
  EXPECT_EQ(defaults.object("k"), std::nullopt);
  defaults.set("other", 1);
  EXPECT_EQ(fileContent(file), (json{{"other", 1}}));
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueInMemory) {
  for (bool fileExists : {false, true}) {
    SCOPED_TRACE(fileExists ? "file exists" : "no file yet");
    std::filesystem::remove(file);
    if (fileExists) {
      ASSERT_TRUE(AtomicFile::write(R"({"k": "old"})", file));
    }
    UserDefaults defaults(file);
    {
      test::ScopedSyscalls calls;
      calls.table.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
      };
      defaults.set("k", "new");
    }
    EXPECT_EQ(defaults.stringValue("k"), "new");
    EXPECT_EQ(UserDefaults(file).stringValue("k"), fileExists ? std::optional<std::string>("old") : std::nullopt);
  }
}

TEST(UserDefaultsStandardTest, LivesInTheConfigFolder) {
  EXPECT_EQ(UserDefaults::standard().file(), XdgPaths::configHome() / "Halvora" / "user-defaults.json");
  EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

// An earlier version left the config folder 0755: the first look closes it
// and the folders below it to others, and removes the temporary files that
// killed writers left, and nothing else.
TEST(UserDefaultsStandardTest, FirstLookClosesTheConfigFolderAnEarlierVersionLeftOpen) {
  test::TempDir home;
  test::ScopedEnv configHome("XDG_CONFIG_HOME", home.path().string());
  const std::filesystem::path folder = home.path() / "Halvora";
  std::filesystem::create_directories(folder / "run");
  std::ofstream(folder / "user-defaults.json") << "{}";
  std::ofstream(folder / ".user-defaults.json.tmp-0A1B2C3D") << "{";
  for (const std::filesystem::path& path : {folder, folder / "run"}) ::chmod(path.c_str(), 0755);
  ::chmod((folder / "user-defaults.json").c_str(), 0644);
  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };

  EXPECT_EQ(UserDefaults::configFolderAtStart(), folder);

  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "run"), 0700u);
  EXPECT_EQ(modeOf(folder / "user-defaults.json"), 0644u) << "files keep their modes";
  EXPECT_FALSE(std::filesystem::exists(folder / ".user-defaults.json.tmp-0A1B2C3D"));
}

}  // namespace
}  // namespace halvora
