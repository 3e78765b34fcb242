#pragma once

#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace halvora::test {

// Why gdb cannot sample a process here, or nothing when it can: gdb is
// missing, or a child may not attach to a parent that named it as its
// tracer (the sampler's own arrangement), e.g. because a container forbids
// ptrace.
inline std::optional<std::string> stackSamplingRefused() {
  if (::access("/usr/bin/gdb", X_OK) != 0) return "gdb is not installed at /usr/bin/gdb";
  const pid_t target = ::fork();
  if (target < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (target == 0) {
    int granted[2];
    if (::pipe(granted) != 0) ::_exit(255);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
      char byte = 0;
      if (::read(granted[0], &byte, 1) != 1) ::_exit(255);
      ::_exit(::ptrace(PTRACE_SEIZE, ::getppid(), nullptr, nullptr) == 0 ? 0 : errno);
    }
    if (tracer > 0) ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(tracer), 0, 0, 0);
    if (::write(granted[1], "G", 1) != 1) ::_exit(255);
    int status = 0;
    if (tracer < 0 || ::waitpid(tracer, &status, 0) != tracer || !WIFEXITED(status)) ::_exit(255);
    ::_exit(WEXITSTATUS(status));
  }
  int status = 0;
  if (::waitpid(target, &status, 0) != target || !WIFEXITED(status)) return "the ptrace probe failed";
  if (WEXITSTATUS(status) == 0) return std::nullopt;
  return std::string("ptrace attach refused: ") + std::strerror(WEXITSTATUS(status));
}

}  // namespace halvora::test
