#include "app/shell/LaunchAtLogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/services/update/InstallBundle.h"
#include "platform/fs/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class LaunchAtLoginTest : public ::testing::Test {
 protected:
  LaunchAtLoginTest() : config("XDG_CONFIG_HOME", (folder / "config").string()) {
    target.executable = folder / "bin dir" / "hal\"v$o%r\\a";
  }
  std::filesystem::path entryFile() const { return folder / "config" / "autostart" / "com.halvora.app.desktop"; }

  test::TempDir folder;
  test::ScopedEnv config;
  LaunchAtLogin::Target target;
  test::LogWatch watch{"LaunchAtLogin"};
};

TEST_F(LaunchAtLoginTest, EnablingWritesAnEntryTheDesktopStartsExactlyThisProgramFrom) {
  // The program writes the path it was started by.
  const std::filesystem::path started = folder / "started-as";
  std::filesystem::create_directories(target.executable.parent_path());
  std::ofstream(target.executable) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << started.string() << "'\n";
  std::filesystem::permissions(target.executable, std::filesystem::perms::owner_all);

  ASSERT_EQ(target.entry.entryFile(), entryFile());
  EXPECT_TRUE(LaunchAtLogin::setEnabled(true, target));
  EXPECT_EQ(watch.entries(), Lines{"INFO LaunchAtLogin enabled"});
  EXPECT_TRUE(LaunchAtLogin::isEnabled(target));

  const ChildProcess::Result validate = ChildProcess::run({"/usr/bin/desktop-file-validate", entryFile()}, 10s);
  ASSERT_EQ(validate.outcome, ChildProcess::Result::Outcome::exited);
  EXPECT_EQ(validate.waitStatus, 0) << validate.output;
  EXPECT_EQ(validate.output, "");

  // GLib's desktop-entry reader unescapes, unquotes and expands the line
  // and runs what it names.
  const ChildProcess::Result launch = ChildProcess::run({"/usr/bin/gio", "launch", entryFile()}, 10s);
  ASSERT_EQ(launch.outcome, ChildProcess::Result::Outcome::exited);
  ASSERT_EQ(launch.waitStatus, 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  // The script may still be writing: read until the whole path is there.
  std::optional<std::string> path;
  while ((path = AtomicFile::read(started)).value_or("") != target.executable.string() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(path, target.executable.string());
}

TEST_F(LaunchAtLoginTest, DisablingRemovesTheEntry) {
  ASSERT_TRUE(LaunchAtLogin::setEnabled(true, target));
  EXPECT_TRUE(LaunchAtLogin::setEnabled(false, target));
  EXPECT_FALSE(std::filesystem::exists(entryFile()));
  EXPECT_EQ(watch.entries(), (Lines{"INFO LaunchAtLogin enabled", "INFO LaunchAtLogin disabled"}));
}

TEST_F(LaunchAtLoginTest, AlreadyAsWantedWritesNothingAndLogsOneLine) {
  ASSERT_TRUE(LaunchAtLogin::setEnabled(true, target));
  // Any write or deletion would now fail.
  test::ScopedSyscalls fault;
  fault.table.rename = [](const char*, const char*) { return errno = EIO, -1; };
  fault.table.unlink = [](const char*) { return errno = EIO, -1; };
  EXPECT_TRUE(LaunchAtLogin::setEnabled(true, target));
  std::filesystem::remove(entryFile());
  EXPECT_TRUE(LaunchAtLogin::setEnabled(false, target));
  EXPECT_EQ(watch.entries(),
            (Lines{"INFO LaunchAtLogin enabled", "INFO LaunchAtLogin enabled", "INFO LaunchAtLogin disabled"}));
}

TEST_F(LaunchAtLoginTest, AFailedChangeAnswersFalseWithTheErrorLine) {
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) { return errno = ENOSPC, -1; };
    EXPECT_FALSE(LaunchAtLogin::setEnabled(true, target));
  }
  ASSERT_TRUE(LaunchAtLogin::setEnabled(true, target));
  {
    test::ScopedSyscalls fault;
    fault.table.unlink = [](const char*) { return errno = EACCES, -1; };
    EXPECT_FALSE(LaunchAtLogin::setEnabled(false, target));
  }
  const Lines lines = watch.entries();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("ERROR LaunchAtLogin setEnabled(true) failed: could not write ")) << lines[0];
  EXPECT_EQ(lines[1], "INFO LaunchAtLogin enabled");
  EXPECT_TRUE(lines[2].starts_with("ERROR LaunchAtLogin setEnabled(false) failed: could not delete ")) << lines[2];
  EXPECT_TRUE(std::filesystem::exists(entryFile()));
}

TEST_F(LaunchAtLoginTest, AHiddenEntryCountsAsDisabled) {
  std::filesystem::create_directories(entryFile().parent_path());
  std::ofstream(entryFile()) << XdgAutostart::entryText(target.executable) << "Hidden=true\n";
  EXPECT_FALSE(LaunchAtLogin::isEnabled(target));
  EXPECT_TRUE(LaunchAtLogin::setEnabled(false, target));
  EXPECT_TRUE(std::filesystem::exists(entryFile())) << "already disabled: left alone";
  EXPECT_TRUE(LaunchAtLogin::setEnabled(true, target));
  EXPECT_TRUE(LaunchAtLogin::isEnabled(target));
}

TEST_F(LaunchAtLoginTest, WithoutAnIdentifierNothingIsDone) {
  target.bundleIdentifier.reset();
  EXPECT_FALSE(LaunchAtLogin::setEnabled(true, target));
  EXPECT_FALSE(LaunchAtLogin::setEnabled(false, target));
  EXPECT_FALSE(std::filesystem::exists(entryFile()));
  const std::string skipped =
      "INFO LaunchAtLogin: not an installed bundle — skipping (run from an installed bundle to enable)";
  EXPECT_EQ(watch.entries(), (Lines{skipped, skipped}));
}

TEST_F(LaunchAtLoginTest, OnlyAnInstalledBundleRegistersItself) {
  const std::filesystem::path installed = folder / "opt" / "Halvora";
  std::filesystem::create_directories(installed / "bin");
  std::ofstream(installed / std::string(InstallBundle::markerName)) << "{}";
  const struct {
    const char* name;
    std::filesystem::path executable;
    bool registers;
  } cases[] = {
      {"installed", installed / std::string(InstallBundle::agentProgram), true},
      {"build folder", folder / "build" / "halvora", false},
      {"this test program", LaunchAtLogin::current().executable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogWatch skipped{"LaunchAtLogin: not an installed bundle"};
    const LaunchAtLogin::Target found = LaunchAtLogin::forExecutable(c.executable);
    EXPECT_EQ(found.executable, c.executable);
    EXPECT_EQ(LaunchAtLogin::isAvailable(found), c.registers);
    EXPECT_EQ(LaunchAtLogin::setEnabled(true, found), c.registers);
    EXPECT_EQ(std::filesystem::exists(entryFile()), c.registers);
    EXPECT_EQ(skipped.entries().size(), c.registers ? 0U : 1U);
    std::filesystem::remove(entryFile());
  }
}

}  // namespace
}  // namespace halvora
