#include "support/X11DesktopProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process/ChildProcess.h"
#include "support/HelperProcess.h"

namespace halvora::test {

X11DesktopProgram::X11DesktopProgram(const std::string& display, std::vector<std::string> command,
                                     const std::function<bool()>& ready) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return;
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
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

X11DesktopProgram X11DesktopProgram::windowManager(const std::string& display) {
  // The window manager announces itself on the root window as soon as it
  // holds the screen, but it gives new windows the focus only once it has
  // taken in the windows already there, which it marks by publishing its
  // client list: a window mapped in between is managed without the focus.
  return X11DesktopProgram(display, {"openbox", "--sm-disable"}, [display] {
    const ChildProcess::Result result = ChildProcess::run(
        {"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"},
        std::chrono::seconds(5));
    return result.output.find("_NET_SUPPORTING_WM_CHECK(WINDOW)") != std::string::npos &&
           result.output.find("_NET_CLIENT_LIST(WINDOW)") != std::string::npos;
  });
}

X11DesktopProgram::~X11DesktopProgram() { stop(); }

void X11DesktopProgram::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitForExit(pid_, std::chrono::seconds(2));  // killed if it lingers
  pid_ = -1;
}

}  // namespace halvora::test
