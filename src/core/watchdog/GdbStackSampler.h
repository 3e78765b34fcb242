#pragma once

#include <sys/types.h>

#include "core/watchdog/StackSampler.h"

namespace halvora {

// Samples a process with gdb in batch mode ("thread apply all bt", one
// instant of every thread) and turns gdb's backtraces into the sample
// report form (GdbBacktrace). Sampling the agent itself works where Yama
// only lets ancestors trace: the agent first names itself as the tracer its
// descendants, the gdb child among them, may stand in for.
class GdbStackSampler final : public StackSampler {
 public:
  explicit GdbStackSampler(pid_t target);

  Result sample(std::chrono::seconds timeout) override;

 private:
  const pid_t target_;
};

}  // namespace halvora
