#include "app/services/update/UpdateInstaller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <thread>

#include "support/FileTree.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The marks of a log, without their dates and details.
std::vector<std::string> marks(const fs::path& log) {
  std::vector<std::string> result;
  for (const std::string& line : lines(log)) {
    if (line.starts_with("[")) result.push_back(line.substr(0, line.find(']') + 1));
  }
  return result;
}

void writeFile(const fs::path& file, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// An installation of `version` whose bin/halvora appends the version to the
// file named by $HALVORA_TEST_MARK, plus `files` more files.
void makeInstallation(const fs::path& root, const std::string& version, int files = 0) {
  writeFile(root / "halvora-bundle.json", R"({"version": ")" + version + R"("})");
  writeFile(root / "bin/halvora", "#!/bin/sh\necho " + version + " >> \"$HALVORA_TEST_MARK\"\n", fs::perms::owner_all);
  for (int index = 0; index < files; ++index) {
    writeFile(root / ("share/halvora/" + std::to_string(index % 4) + "/file" + std::to_string(index)),
              version + ":" + std::to_string(index));
  }
  fs::create_directory_symlink("share/halvora", root / "data");
}

// A child process that stays until killed, or ends after `life`.
pid_t startAgent(std::optional<std::chrono::milliseconds> life) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (life) ::usleep(static_cast<useconds_t>(life->count() * 1000));
    else for (;;) ::pause();
    ::_exit(0);
  }
  return pid;
}

int pidfdOf(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Starts the installer program with `pidfd` as its descriptor 3.
pid_t startInstaller(int pidfd, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {HALVORA_UPDATE_INSTALLER, "3"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int copy = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 10);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, copy, 3);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(copy);
  return failed == 0 ? pid : -1;
}

int waitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UpdateInstallerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(parent);
    makeInstallation(install, "1.0", 6);
    makeInstallation(bundle, "2.0", 8);
  }

  std::vector<std::string> arguments(std::chrono::milliseconds wait = 10s) const {
    return {std::to_string(wait.count()), install.string(), bundle.string(), log.string()};
  }
  // The folder beside the installation holds nothing else.
  void expectNoLeftovers() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(parent)) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{install.filename()});
  }

  test::TempDir root;
  // Every character a shell would take for something else.
  fs::path parent = root / "a b 'q' \"d\" $(touch x) `touch y`\nz";
  fs::path install = parent / "Halvora";
  fs::path bundle = root / "work/extracted/Halvora 2.0";
  fs::path log = root / "work/apply-update.log";
  fs::path relaunched = root / "relaunched";
  test::ScopedEnv mark{"HALVORA_TEST_MARK", relaunched.string()};
};

TEST_F(UpdateInstallerIntegrationTest, WaitsForTheAgentSwapsAndStartsTheNewOne) {
  // A sparse file of 64 MiB holding 4 bytes: its holes stay holes.
  const fs::path sparse = bundle / "share/halvora/sparse.bin";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "data", 4, 32 << 20), 4);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  const pid_t agent = startAgent(300ms);
  const int pidfd = pidfdOf(agent);
  const pid_t installer = startInstaller(pidfd, arguments());
  const int status = waitStatus(installer);
  ::close(pidfd);
  EXPECT_TRUE(WIFEXITED(waitStatus(agent))) << "the agent ended by itself";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(marks(log), (std::vector<std::string>{"[start]", "[quit]", "[newapp]", "[install-exit]", "[relaunched]"}));
  EXPECT_EQ(lines(log)[0].substr(lines(log)[0].rfind(' ')), " pid=" + std::to_string(agent));
  EXPECT_EQ(lines(log)[2], "[newapp] " + bundle.string());
  EXPECT_TRUE(lines(log)[3].starts_with("[install-exit] 0 "));
  ASSERT_TRUE(waitForFile(relaunched, 10s));
  EXPECT_EQ(test::fileContents(install / "halvora-bundle.json"), R"({"version": "2.0"})");
  EXPECT_EQ(test::treeListing(install), test::treeListing(bundle));
  EXPECT_EQ(fs::read_symlink(install / "data"), "share/halvora");
  EXPECT_EQ(fs::status(install / "bin/halvora").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  struct stat copied {};
  ASSERT_EQ(::stat((install / "share/halvora/sparse.bin").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_size, 64 << 20);
  EXPECT_LT(copied.st_blocks * 512, 1 << 20) << "holes copied as holes";
  std::ifstream copy(install / "share/halvora/sparse.bin", std::ios::binary);
  std::string data(4, '\0');
  copy.seekg(32 << 20).read(data.data(), 4);
  EXPECT_EQ(data, "data");
  expectNoLeftovers();
  EXPECT_FALSE(fs::exists(root / "x") || fs::exists(root / "y") || fs::exists("x") || fs::exists("y"));
  EXPECT_EQ((fs::status(log).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UpdateInstallerIntegrationTest, AnAgentThatNeverQuitsIsKilledAfterTheLimit) {
  const pid_t agent = startAgent(std::nullopt);
  const int pidfd = pidfdOf(agent);
  const auto started = std::chrono::steady_clock::now();
  const pid_t installer = startInstaller(pidfd, arguments(300ms));
  const int agentStatus = waitStatus(agent);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(WEXITSTATUS(waitStatus(installer)), 0);
  ::close(pidfd);
  ASSERT_TRUE(WIFSIGNALED(agentStatus));
  EXPECT_EQ(WTERMSIG(agentStatus), SIGKILL);
  EXPECT_GE(took, 300ms);
  EXPECT_EQ(marks(log),
            (std::vector<std::string>{"[start]", "[force-kill]", "[quit]", "[newapp]", "[install-exit]", "[relaunched]"}));
  EXPECT_EQ(test::fileContents(install / "halvora-bundle.json"), R"({"version": "2.0"})");
}

TEST_F(UpdateInstallerIntegrationTest, AFailedSwapKeepsAndRelaunchesTheOldInstallation) {
  using Call = std::function<int(const char*, const char*)>;
  const auto failWith = [](int error) -> Call {
    return [error](const char*, const char*) {
      errno = error;
      return -1;
    };
  };
  const Call realRename = UpdateInstaller::Dependencies::real().rename;
  int renames = 0;
  const std::vector<std::string> oldListing = test::treeListing(install);
  struct Case {
    const char* name;
    Call exchange;
    Call rename;
    bool bundleMissing = false;
  };
  const std::vector<Case> cases = {
      {"exchange refused", failWith(EIO), realRename},
      {"no exchange, old cannot move aside", failWith(EINVAL), failWith(EACCES)},
      // The old one moves aside, the new one fails to move in, the old one
      // moves back.
      {"no exchange, new cannot move in", failWith(ENOSYS),
       [&](const char* from, const char* to) { return ++renames == 2 ? failWith(EXDEV)(from, to) : realRename(from, to); }},
      {"the new bundle is missing", UpdateInstaller::Dependencies::real().exchange, realRename, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renames = 0;
    const pid_t agent = startAgent(0ms);
    const int pidfd = pidfdOf(agent);
    waitStatus(agent);
    std::vector<std::vector<std::string>> starts;
    UpdateInstaller installer({.agent = pidfd,
                               .waitLimit = 5s,
                               .installFolder = install,
                               .newBundle = c.bundleMissing ? root / "missing" : bundle,
                               .logFile = log},
                              {.exchange = c.exchange,
                               .rename = c.rename,
                               .start = [&](const std::vector<std::string>& argv) {
                                 starts.push_back(argv);
                                 return true;
                               }});
    EXPECT_EQ(installer.run(), 1);
    ::close(pidfd);
    EXPECT_EQ(test::fileContents(install / "halvora-bundle.json"), R"({"version": "1.0"})");
    EXPECT_EQ(test::treeListing(install), oldListing);
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{{(install / "bin/halvora").string()}});
    EXPECT_EQ(marks(log), (std::vector<std::string>{"[start]", "[quit]", "[newapp]", "[install-exit]", "[relaunched]"}));
    EXPECT_FALSE(lines(log)[3].starts_with("[install-exit] 0 "));
    expectNoLeftovers();
  }
}

// The installer killed at random moments of its run, 200 times: the install
// folder always holds one complete installation, the old or the new one.
TEST_F(UpdateInstallerIntegrationTest, KilledAnywhereItLeavesOneCompleteInstallation) {
  const fs::path oldCopy = root / "old-copy";
  fs::copy(install, oldCopy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::vector<std::string> oldListing = test::treeListing(oldCopy);
  const std::vector<std::string> newListing = test::treeListing(bundle);
  const auto complete = [&](const fs::path& expected, const std::vector<std::string>& listing) {
    if (test::treeListing(install) != listing) return false;
    for (const std::string& path : listing) {
      if (fs::is_regular_file(expected / path) && test::fileContents(install / path) != test::fileContents(expected / path)) return false;
    }
    return true;
  };
  // An agent that is already gone: the installer goes straight to work.
  const pid_t agent = startAgent(0ms);
  const int pidfd = pidfdOf(agent);
  waitStatus(agent);

  // One whole run sets the scale of the random moments.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(WEXITSTATUS(waitStatus(startInstaller(pidfd, arguments()))), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(20261216);
  std::uniform_int_distribution<long> moment(0, whole.count() * 6 / 5);
  int endedOld = 0;
  int endedNew = 0;
  for (int round = 0; round < 200; ++round) {
    if (test::fileContents(install / "halvora-bundle.json") != R"({"version": "1.0"})") {
      fs::remove_all(install);
      fs::copy(oldCopy, install, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const pid_t installer = startInstaller(pidfd, arguments());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(installer, SIGKILL);
    waitStatus(installer);
    if (complete(oldCopy, oldListing)) {
      ++endedOld;
    } else {
      ASSERT_TRUE(complete(bundle, newListing)) << "round " << round << ": " << ::testing::PrintToString(test::treeListing(install));
      ++endedNew;
    }
  }
  ::close(pidfd);
  RecordProperty("endedOld", endedOld);
  RecordProperty("endedNew", endedNew);
  EXPECT_EQ(endedOld + endedNew, 200);
}

}  // namespace
}  // namespace halvora
