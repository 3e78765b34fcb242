#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace halvora::test {

namespace {

// A display number this process has not used yet, spread over a wide range:
// tests in parallel processes start and stop servers all the time, and a
// number just freed by one test must not be handed straight to another
// (a client reconnecting to "its" display would find a stranger's server).
int nextDisplayNumber() {
  static std::atomic<unsigned> sequence{static_cast<unsigned>(getpid()) * 7919u};
  return 100 + static_cast<int>(sequence.fetch_add(1) * 2654435761u % 30000u);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
  for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) start(width, height, nextDisplayNumber());
}

void XvfbServer::start(int width, int height, int number) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(pipeFds[1]);
  const std::string name = ":" + std::to_string(number);
  pid_t pid = fork();
  if (pid == 0) {
    // -displayfd: the server writes its number to the pipe once it accepts
    // connections; it exits at once when the number is taken.
    fcntl(pipeFds[1], F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", "+extension", "XInputExtension", "+extension", "MIT-SCREEN-SAVER",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return;
  }
  pid_ = pid;
  std::string written;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    ssize_t n = read(pipeFds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      display_ = ":" + written;
      break;
    }
    written += c;
  }
  close(pipeFds[0]);
  if (display_.empty()) stop();
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(20'000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace halvora::test
