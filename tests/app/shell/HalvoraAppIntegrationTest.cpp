// The agent as a program without a display: fresh per-user folders, Qt's
// offscreen platform, no stored session; and on Qt's X11 platform with no X
// server to use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/XvfbServer.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// A loopback port that counts every connection made to it and closes it.
// The agent is pointed at it as its proxy for every scheme, so any request
// it sends shows up here.
class ConnectionCounter {
 public:
  ConnectionCounter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++count_;
        ::close(client);
      }
    });
  }
  ~ConnectionCounter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

class HalvoraAppIntegrationTest : public ::testing::Test {
 protected:
  HalvoraAppIntegrationTest() {
    for (const char* name : {"data", "config", "runtime"}) std::filesystem::create_directories(home / name);
    ::chmod((home / "runtime").c_str(), 0700);
  }
  ~HalvoraAppIntegrationTest() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void launch() {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(counter.port());
    std::vector<std::string> env = {"HOME=" + home.path().string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                    "QT_QPA_PLATFORM=offscreen",
                                    "PATH=/usr/bin:/bin"};
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      env.push_back(std::string(name) + "=" + proxy);
    }
    // A sanitizer build's program reads its options (suppressions) as the
    // test does.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = HALVORA_EXECUTABLE;
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }
  // The exit status once the agent has ended within `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  std::string log() { return AtomicFile::read(home / "data" / "Halvora" / "logs" / "halvora.log").value_or(""); }
  bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::TempDir home;
  ConnectionCounter counter;
  pid_t pid_ = -1;
};

TEST_F(HalvoraAppIntegrationTest, StartsSignedOutSendsNothingKeepsRunningAndEndsOnSigterm) {
  ASSERT_GT(counter.port(), 0);
  const auto started = std::chrono::steady_clock::now();
  launch();
  ASSERT_TRUE(waitForLog("No persisted session")) << log();
  std::this_thread::sleep_until(started + 3s);
  EXPECT_FALSE(waitForExit(0ms).has_value()) << "still running after 3 s\n" << log();
  EXPECT_EQ(counter.count(), 0) << "no request without a session";

  ::kill(pid_, SIGTERM);
  const std::optional<int> status = waitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "ended on SIGTERM\n" << log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(counter.count(), 0);
}

// With no X server for Qt's X11 platform, the agent says so in one line and
// ends, where Qt would abort advising a reinstall.
TEST(HalvoraAppDisplayIntegrationTest, WithoutAnXServerItSaysSoInOneLineAndEndsWithStatusOne) {
  std::string gone;
  {
    test::XvfbServer server;
    ASSERT_TRUE(server.running());
    gone = server.display();
  }
  const test::TempDir home;
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {"no DISPLAY", {}, "halvora: needs an X11 display (DISPLAY is unset)\n"},
      {"an empty DISPLAY", {"DISPLAY="}, "halvora: needs an X11 display (DISPLAY is unset)\n"},
      {"a server that went away", {"DISPLAY=" + gone, "QT_QPA_PLATFORM=xcb"},
       "halvora: needs an X11 display (cannot open display \"" + gone + "\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home.path().string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
    }
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    // Its standard error, where the line goes, collected as its output.
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" 2>&1", HALVORA_EXECUTABLE});
    const ChildProcess::Result result = ChildProcess::run(argv, 30s);
    ASSERT_EQ(result.outcome, ChildProcess::Result::Outcome::exited);
    EXPECT_EQ(result.output, c.line);
    EXPECT_TRUE(WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 1) << result.waitStatus;
    EXPECT_FALSE(std::filesystem::exists(home / "data" / "Halvora")) << "ended before starting anything";
  }
}

}  // namespace
}  // namespace halvora
