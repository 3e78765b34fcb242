#pragma once

#include <sys/types.h>

#include <functional>

#include "core/watchdog/StackSampler.h"

namespace halvora {

// Samples a process with gdb in batch mode ("thread apply all bt", one
// instant of every thread) and turns gdb's backtraces into the sample
// report form (GdbBacktrace). Sampling the agent itself works where Yama
// only lets ancestors trace: while the sample runs, the agent names the gdb
// child, and no other process, as the one allowed to attach, and withdraws
// that grant when gdb ends. One sample at a time per process: the grant is
// process-wide.
class GdbStackSampler final : public StackSampler {
 public:
  // Names the one process that may attach to this one; 0 withdraws the
  // grant. prctl(PR_SET_PTRACER) unless a test records the calls.
  using SetTracer = std::function<void(pid_t tracer)>;

  explicit GdbStackSampler(pid_t target, SetTracer setTracer = kernelSetTracer());

  Result sample(std::chrono::seconds timeout) override;

  static SetTracer kernelSetTracer();

 private:
  const pid_t target_;
  const SetTracer setTracer_;
};

}  // namespace halvora
