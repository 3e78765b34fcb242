#include "support/Xdotool.h"

#include <unistd.h>
#include <sys/wait.h>

namespace halvora::test {

bool xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  // The environment is built before fork(): the child of a threaded process
  // may only make async-signal-safe calls.
  std::vector<std::string> env = {"DISPLAY=" + display};
  for (char** entry = environ; *entry; ++entry)
    if (std::string(*entry).rfind("DISPLAY=", 0) != 0) env.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvpe("xdotool", args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace halvora::test
