#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/dispatch/WorkerPool.h"

extern char** environ;

namespace halvora::ChildProcess {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Output beyond this is read and dropped, so a runaway child cannot exhaust
// memory before its time-out.
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;
// How often an exit is checked for once the child has closed its output.
constexpr auto kExitPollInterval = std::chrono::milliseconds(5);

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Empty signal mask (the calling thread may block some) and SIGPIPE at its
  // default (the agent ignores it), plus `extraFlags`.
  void resetSignals(short extraFlags) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
  }

  // Closes every descriptor from `first` on in the child, after the dup2s
  // before it: O_CLOEXEC is only as good as every library's every open, and
  // one without it (a resolver's socket pair) would reach gdb or the
  // installer.
  void closeFrom(int first) { posix_spawn_file_actions_addclosefrom_np(&actions, first); }
};

std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns with the prepared setup; 0 or the error number.
int spawn(pid_t& pid, const std::vector<std::string>& argv, SpawnSetup& setup) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> pointers = argumentPointers(argv);
  return posix_spawn(&pid, pointers[0], &setup.actions, &setup.attributes, pointers.data(), environ);
}

int remainingMillis(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Reads the child's output until it closes it or the deadline passes.
// True when the output was closed in time.
bool collectOutput(int fd, std::string& output, SteadyClock::time_point deadline) {
  char buffer[16384];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, remainingMillis(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    if (polled == 0) {
      if (SteadyClock::now() >= deadline) return false;
      continue;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    const std::size_t room = kMaxOutput - std::min(kMaxOutput, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
}

// Waits for the child's exit until the deadline. True when it was reaped.
bool reapBefore(pid_t pid, int& status, SteadyClock::time_point deadline) {
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return true;
    if (reaped < 0 && errno != EINTR) return true;  // not ours to wait for any more
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(kExitPollInterval);
  }
}

// Starts argv[0] in a session of its own, every standard stream on the null
// device and `handOver` (when not -1) as kHandOverDescriptor; its id, or -1.
pid_t spawnDetached(const std::vector<std::string>& argv, int handOver) {
  Fd devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devNull.fd < 0) return -1;
  // dup2 onto itself would keep close-on-exec set, and the null device's
  // copy must not land on the number the hand-over takes.
  Fd handOverCopy{handOver >= 0 ? ::fcntl(handOver, F_DUPFD_CLOEXEC, kHandOverDescriptor + 1) : -1};
  if (handOver >= 0 && handOverCopy.fd < 0) return -1;
  SpawnSetup setup;
  setup.resetSignals(POSIX_SPAWN_SETSID);
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_adddup2(&setup.actions, devNull.fd, stream);
  if (handOverCopy.fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, handOverCopy.fd, kHandOverDescriptor);
  setup.closeFrom(handOverCopy.fd >= 0 ? kHandOverDescriptor + 1 : STDERR_FILENO + 1);
  pid_t pid = -1;
  return spawn(pid, argv, setup) == 0 ? pid : -1;
}

}  // namespace

Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
           const std::function<void(pid_t)>& started) {
  Result result;
  const auto deadline = SteadyClock::now() + timeout;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  Fd readEnd{ends[0]};
  Fd writeEnd{ends[1]};
  Fd devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devNull.fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }

  SpawnSetup setup;
  setup.resetSignals(0);
  // dup2 clears close-on-exec on the copies, so only these reach the child.
  posix_spawn_file_actions_adddup2(&setup.actions, devNull.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, devNull.fd, STDERR_FILENO);
  setup.closeFrom(STDERR_FILENO + 1);
  pid_t pid = -1;
  if (const int failed = spawn(pid, argv, setup); failed != 0) {
    result.error = std::strerror(failed);
    return result;
  }
  result.pid = pid;
  ::close(writeEnd.fd);
  writeEnd.fd = -1;
  if (started) started(pid);

  if (collectOutput(readEnd.fd, result.output, deadline) && reapBefore(pid, result.waitStatus, deadline)) {
    result.outcome = Result::Outcome::exited;
    return result;
  }
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGKILL);
  WorkerPool::shared().post([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  result.outcome = Result::Outcome::timedOut;
  result.output.clear();
  return result;
}

bool startDetached(const std::vector<std::string>& argv, int handOver) { return spawnDetached(argv, handOver) > 0; }

bool start(const std::vector<std::string>& argv) {
  const pid_t pid = spawnDetached(argv, -1);
  if (pid <= 0) return false;
  WorkerPool::shared().post([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return true;
}

}  // namespace halvora::ChildProcess
