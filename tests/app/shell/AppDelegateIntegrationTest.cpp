#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// A real process whose upload and keychain hang (limits scaled to 600 and
// 300 ms) quits on each of the three signals, in order, with status 0.
TEST(AppDelegateIntegrationTest, QuitSignalsRunTheBoundedQuitAndEndWithStatusZero) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::TempDir folder;
    const std::filesystem::path calls = folder / "calls.txt";
    const pid_t pid = test::startReadyHelper("shell_quit", {calls.string()});
    ASSERT_GT(pid, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, signal), 0);
    // Hung, the upload and the keychain never return: only the limits end
    // the quit.
    const std::optional<int> status = test::waitForExit(pid, 30s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(status.has_value()) << "still running after 30 s";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_GE(took, 900ms) << "both limits were waited out";
    EXPECT_EQ(lines(calls),
              (std::vector<std::string>{"signal(" + std::to_string(signal) + ")", "setWatchdogTerminating",
                                        "stopTracker", "syncPendingForLogout(8000, 1500)", "disconnectSocket",
                                        "flushKeychain", "exit(0)"}));
  }
}

}  // namespace
}  // namespace halvora
