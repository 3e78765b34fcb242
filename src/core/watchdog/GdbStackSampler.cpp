#include "core/watchdog/GdbStackSampler.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/watchdog/GdbBacktrace.h"
#include "platform/process/ChildProcess.h"

namespace halvora {

GdbStackSampler::GdbStackSampler(pid_t target) : target_(target) {}

StackSampler::Result GdbStackSampler::sample(std::chrono::seconds timeout) {
  if (target_ == ::getpid()) {
    // Under Yama's "restricted" mode only an ancestor may attach, and gdb is
    // our child. Naming ourselves as the tracer lets our own descendants in
    // and nobody else; without Yama the call fails harmlessly.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(::getpid()), 0, 0, 0);
  }
  // No init files, no auto-loaded scripts and no debug-info downloads: the
  // sample must not run outside code or wait on the network.
  const std::vector<std::string> argv = {
      "/usr/bin/gdb", "-nx", "-batch",
      "-iex", "set auto-load off",
      "-iex", "set debuginfod enabled off",
      "-ex", "set print frame-arguments presence",
      "-ex", "thread apply all bt",
      "-p", std::to_string(target_)};
  ChildProcess::Result run = ChildProcess::run(argv, timeout);
  Result result;
  switch (run.outcome) {
    case ChildProcess::Result::Outcome::notStarted:
      result.outcome = Result::Outcome::notStarted;
      result.error = std::move(run.error);
      break;
    case ChildProcess::Result::Outcome::timedOut:
      result.outcome = Result::Outcome::timedOut;
      break;
    case ChildProcess::Result::Outcome::exited:
      result.outcome = Result::Outcome::finished;
      result.report = GdbBacktrace::toSampleReport(run.output, target_);
      break;
  }
  return result;
}

}  // namespace halvora
