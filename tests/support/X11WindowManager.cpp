#include "support/X11WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process/ChildProcess.h"
#include "support/HelperProcess.h"

namespace halvora::test {

namespace {

// The window manager announces itself on the root window once it manages
// the screen.
bool announced(const std::string& display) {
  const ChildProcess::Result result = ChildProcess::run(
      {"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
      std::chrono::seconds(5));
  return result.output.find("window id") != std::string::npos;
}

}  // namespace

X11WindowManager::X11WindowManager(const std::string& display) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return;
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!announced(display)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it gave up (no such program, the screen taken)
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

X11WindowManager::~X11WindowManager() { stop(); }

void X11WindowManager::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitForExit(pid_, std::chrono::seconds(2));  // killed if it lingers
  pid_ = -1;
}

}  // namespace halvora::test
