#include "core/config/AppConfig.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/fs/UserDefaults.h"
#include "platform/fs/XdgPaths.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(AppConfigTest, VersionFallsBackOnlyWhenNoneIsConfigured) {
  EXPECT_EQ(AppConfig::appVersionFrom(std::nullopt), "2.0.8");
  EXPECT_EQ(AppConfig::appVersionFrom(""), "2.0.8");
  EXPECT_EQ(AppConfig::appVersionFrom(" 3.1.0 "), " 3.1.0 ");
  EXPECT_FALSE(AppConfig::appVersion().empty());
}

TEST(AppConfigTest, EnvironmentFlagsAgree) {
  EXPECT_EQ(AppConfig::isProduction + AppConfig::isStaging + AppConfig::isDevelopment, 1);
  EXPECT_EQ(AppConfig::toString(AppConfig::environment), "production");
}

TEST(AppConfigTest, EndpointsAreHttpsWithFixedPaths) {
  EXPECT_TRUE(AppConfig::baseURL().starts_with("https://"));
  EXPECT_TRUE(AppConfig::baseURL().ends_with("/api"));
  EXPECT_EQ(AppConfig::baseURL(), AppConfig::baseDomain() + "/api");
  EXPECT_EQ(AppConfig::dashboardAuthURL(), AppConfig::dashboardBaseURL() + "/auth");
  EXPECT_TRUE(AppConfig::dashboardBaseURL().starts_with("https://"));
  EXPECT_TRUE(AppConfig::updateFeedURL()->ends_with("/update/mac-zelt"));
  EXPECT_EQ(AppConfig::updateFeedURLFrom("u.example", "/update/mac-zelt"), "https://u.example/update/mac-zelt");
  EXPECT_EQ(AppConfig::updateFeedURLFrom("u.example", "update/linux/"), "https://u.example/update/linux");
  EXPECT_EQ(AppConfig::updateFeedURLFrom("u.example", "//feeds/linux//"), "https://u.example/feeds/linux");
  EXPECT_EQ(AppConfig::socketPath, "/halv-socket/socket.io");
}

TEST(AppConfigTest, SupportFolderIsRecreatedAndStillNamedWhenItCannotBe) {
  // Entries queued by earlier tests must not land in the folder removed below.
  Log::waitForPendingWrites();
  test::TempDir home;
  std::optional<test::ScopedEnv> dataHome;
  dataHome.emplace("XDG_DATA_HOME", home.path());
  const fs::path expected = home.path() / "Halvora";
  EXPECT_EQ(AppConfig::supportDirectory(), expected);
  fs::remove_all(expected);
  EXPECT_EQ(AppConfig::supportDirectory(), expected);
  EXPECT_TRUE(fs::is_directory(expected));

  // A regular file where the folder's parent should be: creation fails
  // (even for root), the path is still returned.
  std::ofstream(home.path() / "file") << "x";
  dataHome.emplace("XDG_DATA_HOME", home.path() / "file");
  EXPECT_EQ(AppConfig::supportDirectory(), home.path() / "file" / "Halvora");
}

// The support folder, the log folder, the archive folder and the folder of
// the user defaults are created readable by the owner alone, whatever the
// umask.
TEST(AppConfigTest, AgentFoldersAreCreatedOwnerOnly) {
  Log::waitForPendingWrites();
  test::TempDir home;
  test::ScopedEnv dataHome("XDG_DATA_HOME", (home.path() / "data").string());
  test::ScopedEnv configHome("XDG_CONFIG_HOME", (home.path() / "config").string());
  const mode_t previousMask = ::umask(022);

  const fs::path support = AppConfig::supportDirectory();
  Log::info("AppConfigTest: a line that creates the log folder");
  Log::waitForPendingWrites();
  StoreFile::save(support / "rejected-tracks-zelt" / "rejected-x.json", {{"x", 1}});
  UserDefaults(XdgPaths::configHome() / "Halvora" / "user-defaults.json").set("k", 1);
  ::umask(previousMask);

  for (const fs::path& folder : {home.path() / "data", support, support / "logs", support / "rejected-tracks-zelt",
                                 home.path() / "config" / "Halvora"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

// An earlier version made its folders 0755: the start's tidying closes the
// support folder and every real folder below it to others, and follows no
// link out of it.
TEST(AppConfigTest, TidyingClosesFoldersAnEarlierVersionLeftOpen) {
  test::TempDir home;
  const fs::path support = home.path() / "Halvora";
  const fs::path outside = home.path() / "outside";
  for (const fs::path& folder : {support / "logs", support / "pending-screenshots-zelt", support / "parked" / "7", outside}) {
    fs::create_directories(folder);
  }
  std::ofstream(support / "settings.json") << "{}";
  fs::create_directory_symlink(outside, support / "linked");
  for (const fs::path& path : {support, support / "logs", support / "pending-screenshots-zelt", support / "parked",
                               support / "parked" / "7", outside}) {
    ::chmod(path.c_str(), 0755);
  }
  ::chmod((support / "settings.json").c_str(), 0644);

  AppConfig::tidySupportDirectory(support);

  for (const fs::path& folder : {support, support / "logs", support / "pending-screenshots-zelt", support / "parked",
                                 support / "parked" / "7"}) {
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
  EXPECT_EQ(modeOf(outside), 0755u) << "reached through a link only";
  EXPECT_EQ(modeOf(support / "settings.json"), 0644u) << "files keep their modes";
}

// A writer killed between creating its temporary file and renaming it
// leaves the file behind; the start's tidying removes every such file, and
// nothing else.
TEST(AppConfigTest, TidyingRemovesLeftoverTemporaryFilesAndNothingElse) {
  test::TempDir home;
  const fs::path support = home.path() / "Halvora";
  const std::vector<fs::path> leftovers = {support / ".track-queue.json.tmp-0A1B2C3D",
                                           support / "rejected-tracks-zelt" / ".rejected-7.json.tmp-DEADBEEF"};
  const std::vector<fs::path> kept = {support / "track-queue.json", support / ".track-queue.json.tmp-notours",
                                      support / ".hidden", support / "rejected-tracks-zelt" / "rejected-7.json"};
  fs::create_directories(support / "rejected-tracks-zelt");
  for (const auto& files : {leftovers, kept})
    for (const fs::path& file : files) std::ofstream(file) << "x";

  AppConfig::tidySupportDirectory(support);

  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// A start reads the folder, and logs into it, before it knows whether
// another copy is writing there: the first reads and the first log line of
// a process leave another copy's temporary files and folder modes as they
// are.
TEST(AppConfigTest, ReadingTheSupportFolderAndLoggingChangeNothingInIt) {
  Log::waitForPendingWrites();
  test::TempDir home;
  test::ScopedEnv dataHome("XDG_DATA_HOME", home.path().string());
  const fs::path support = home.path() / "Halvora";
  const std::vector<fs::path> inFlight = {support / ".track-queue.json.tmp-0A1B2C3D",
                                          support / "pending-screenshots-zelt" / ".1768471100000-DDDDDDDD.webp.tmp-1A2B3C4D"};
  fs::create_directories(support / "pending-screenshots-zelt");
  for (const fs::path& file : inFlight) std::ofstream(file) << "x";
  ::chmod((support / "pending-screenshots-zelt").c_str(), 0755);

  EXPECT_EQ(AppConfig::supportDirectory(), support);
  Log::info("AppConfigTest: a first line");
  Log::waitForPendingWrites();
  EXPECT_EQ(AppConfig::supportDirectory(), support);

  for (const fs::path& file : inFlight) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(modeOf(support / "pending-screenshots-zelt"), 0755u);
}

}  // namespace
}  // namespace halvora
