#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// gdb's "thread apply all bt" output in the sample report form the
// watchdog's excerpt reads (see StackSampler): the thread whose LWP is
// `mainThreadId` comes first under a header with the main-thread marker,
// the others follow in gdb's thread order under "Thread_<lwp>" headers.
// Text other than thread headers and frame lines is dropped, control
// characters are escaped and invalid UTF-8 replaced. Empty when the output
// holds no thread (gdb could not attach).
namespace halvora::GdbBacktrace {

std::string toSampleReport(std::string_view gdbOutput, pid_t mainThreadId);

}  // namespace halvora::GdbBacktrace
