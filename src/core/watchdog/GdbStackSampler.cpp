#include "core/watchdog/GdbStackSampler.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/watchdog/GdbBacktrace.h"
#include "platform/process/ChildProcess.h"

namespace halvora {

GdbStackSampler::GdbStackSampler(pid_t target, SetTracer setTracer)
    : target_(target), setTracer_(std::move(setTracer)) {}

GdbStackSampler::SetTracer GdbStackSampler::kernelSetTracer() {
  // Without Yama the call fails harmlessly: attaching is then governed by
  // the usual same-user rules.
  return [](pid_t tracer) { ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(tracer), 0, 0, 0); };
}

StackSampler::Result GdbStackSampler::sample(std::chrono::seconds timeout) {
  // Under Yama's "restricted" mode only an ancestor may attach, and gdb is
  // our child, not our ancestor: it is let in by its pid alone. The grant
  // lands as soon as the child runs gdb, long before gdb has started up far
  // enough to attach.
  const bool self = target_ == ::getpid();
  const auto grant = [&](pid_t gdb) {
    if (self) setTracer_(gdb);
  };
  // No init files, no auto-loaded scripts and no debug-info downloads: the
  // sample must not run outside code or wait on the network.
  const std::vector<std::string> argv = {
      "/usr/bin/gdb", "-nx", "-batch",
      "-iex", "set auto-load off",
      "-iex", "set debuginfod enabled off",
      "-ex", "set print frame-arguments presence",
      "-ex", "thread apply all bt",
      "-p", std::to_string(target_)};
  ChildProcess::Result run = ChildProcess::run(argv, timeout, grant);
  // gdb has exited or been killed: nothing may attach any more.
  if (self && run.pid > 0) setTracer_(0);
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
