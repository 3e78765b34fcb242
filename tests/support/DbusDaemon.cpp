#include "support/DbusDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace halvora::test {

DbusDaemon::DbusDaemon(const std::filesystem::path& folder, const std::string& type,
                       const std::vector<std::string>& environment) {
  const std::string config = (folder / (type + "-bus.conf")).string();
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>" << type << "</type>\n"
                           "  <listen>unix:dir=" << folder.string() << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                                   "--print-address=1"};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    // The daemon dies with the test process, so a test killed by its time-out
    // leaves no daemon behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(devNull, 0);
    dup2(pipeFds[1], 1);
    dup2(devNull, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  close(pipeFds[1]);
  char c;
  pollfd ready{pipeFds[0], POLLIN, 0};
  while (poll(&ready, 1, 10'000) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(pipeFds[0]);
}

DbusDaemon::~DbusDaemon() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace halvora::test
