#include "support/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvora::test {

BackgroundProgram::BackgroundProgram(std::vector<std::string> argv, std::vector<std::string> environment) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);  // also from here, so the group exists before any signal
  close(devNull);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  signalGroup(SIGCONT);
  signalGroup(SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void BackgroundProgram::signalGroup(int signal) const {
  if (pid_ > 0) ::kill(-pid_, signal);
}

}  // namespace halvora::test
