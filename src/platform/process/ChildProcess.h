#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Child processes started from an argument vector: no shell ever parses
// outside text. Descriptors of the parent do not leak into the child: it
// starts with its standard streams (and the one descriptor handed over)
// only, whatever a library left open without close-on-exec. The child starts
// with an empty signal mask and SIGPIPE at its default.
namespace halvora::ChildProcess {

struct Result {
  enum class Outcome { exited, timedOut, notStarted };

  Outcome outcome = Outcome::notStarted;
  pid_t pid = -1;      // the child's id; -1 when it did not start
  int waitStatus = 0;  // as waitpid() reports it, when it exited
  std::string output;  // its standard output, when it exited
  std::string error;   // why it did not start
};

// Runs argv[0] (an absolute path) with `argv`, standard input and error on
// the null device, standard output collected. Waits at most `timeout` for
// the child to close its output and exit. A child still running then is
// sent SIGTERM and SIGKILL and reaped on a worker thread, so the caller
// never waits past the time-out and no zombie is left behind. `started`, when
// set, is called with the child's id as soon as it runs argv[0], before the
// wait begins.
Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
           const std::function<void(pid_t)>& started = {});

// Starts argv[0] in a session of its own with every standard stream on the
// null device and does not wait for it: for a process that is about to end
// and leaves the child to outlive it. False when it could not be started.
// `handOver`, when not -1, is the one descriptor the child inherits: it
// arrives there as descriptor kHandOverDescriptor.
inline constexpr int kHandOverDescriptor = 3;
bool startDetached(const std::vector<std::string>& argv, int handOver = -1);

// Starts argv[0] as startDetached does, for a program that may outlive the
// moment by far (a browser started on a page): a worker thread reaps it when
// it ends, so it leaves no zombie. False when it could not be started.
bool start(const std::vector<std::string>& argv);

}  // namespace halvora::ChildProcess
