#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Outcome = ChildProcess::Result::Outcome;

// True once the process is gone, not even a zombie, within `limit`.
bool vanishes(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcessIntegrationTest, CollectsOutputAndExitStatus) {
  // The argument reaches the child as one word, spaces, quotes and all.
  const auto result = ChildProcess::run(
      {"/bin/sh", "-c", "printf '%s|' \"$1\"; cat; echo err >&2; exit 3", "sh", "a 'b' $(c)"}, 10s);
  ASSERT_EQ(result.outcome, Outcome::exited);
  EXPECT_EQ(result.output, "a 'b' $(c)|");  // stdin is empty, stderr not collected
  ASSERT_TRUE(WIFEXITED(result.waitStatus));
  EXPECT_EQ(WEXITSTATUS(result.waitStatus), 3);
  EXPECT_TRUE(vanishes(result.pid, 30s));
}

TEST(ChildProcessIntegrationTest, ChildPastItsTimeOutIsKilledAndReaped) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"silent child", "exec sleep 90"},
      {"child that closes its output and ignores SIGTERM", "trap '' TERM; exec >/dev/null; exec sleep 90"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = ChildProcess::run({"/bin/sh", "-c", c.script}, 300ms);
    // Not a measure of speed: a run that waited for its child would take the
    // child's 90 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.what;
    EXPECT_EQ(result.outcome, Outcome::timedOut) << c.what;
    EXPECT_TRUE(vanishes(result.pid, 10s)) << c.what;
  }
}

TEST(ChildProcessIntegrationTest, MissingProgramDoesNotStart) {
  const auto result = ChildProcess::run({"/nonexistent/program"}, 1s);
  EXPECT_EQ(result.outcome, Outcome::notStarted);
  EXPECT_EQ(result.error, "No such file or directory");
  EXPECT_FALSE(ChildProcess::startDetached({"/nonexistent/program"}));
  EXPECT_FALSE(ChildProcess::start({"/nonexistent/program"}));
}

// A started program that ends is reaped: no zombie stays in the table.
TEST(ChildProcessIntegrationTest, AStartedChildIsReapedWhenItEnds) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("started-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path report = folder / "pid";
  ASSERT_TRUE(ChildProcess::start({"/bin/sh", "-c", "echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", report.string()}));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::ifstream in(report);
  std::string pid;
  std::getline(in, pid);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(vanishes(std::stoi(pid), 30s));
}

// A descriptor some library opened without close-on-exec, as a resolver's
// socket pair is.
struct LeakableDescriptor {
  int fd = ::open("/dev/zero", O_RDONLY);
  ~LeakableDescriptor() { ::close(fd); }
};

TEST(ChildProcessIntegrationTest, AChildHasItsStandardStreamsOnly) {
  const LeakableDescriptor leakable;
  ASSERT_GT(leakable.fd, 2);
  // ls is the shell's child and lists the shell's descriptors.
  const auto result = ChildProcess::run({"/bin/sh", "-c", "ls /proc/$$/fd"}, 10s);
  ASSERT_EQ(result.outcome, Outcome::exited);
  EXPECT_EQ(result.output, "0\n1\n2\n");
}

// The handed-over descriptor arrives as descriptor 3, and it alone: the
// other open descriptors of the parent stay behind.
TEST(ChildProcessIntegrationTest, ADetachedChildGetsTheOneDescriptorHandedOver) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("handover-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const int handed = ::open((folder / "handed").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without close-on-exec, as a library may leave one.
  const int kept = ::open((folder / "kept").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(handed, 0);
  const std::filesystem::path report = folder / "report";
  ASSERT_TRUE(ChildProcess::startDetached(
      {"/bin/sh", "-c",
       "readlink /proc/$$/fd/3 > \"$0.tmp\"; for f in /proc/$$/fd/*; do readlink \"$f\"; done >> \"$0.tmp\"; "
       "mv \"$0.tmp\" \"$0\"",
       report.string()},
      handed));
  ::close(handed);
  ::close(kept);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::ifstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (folder / "handed").string());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), (folder / "kept").string()), 0);
}

}  // namespace
}  // namespace halvora
