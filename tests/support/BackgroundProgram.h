#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace halvora::test {

// A program a test runs beside itself, with exactly the given environment,
// in a process group of its own (browsers start children of their own).
// The group is killed when the object goes, and the program dies with the
// test process.
class BackgroundProgram {
 public:
  BackgroundProgram(std::vector<std::string> argv, std::vector<std::string> environment);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Sends `signal` to the whole group (SIGSTOP makes it hang, SIGCONT
  // resumes it).
  void signalGroup(int signal) const;

 private:
  pid_t pid_ = -1;
};

}  // namespace halvora::test
