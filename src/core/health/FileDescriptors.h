#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/report/ErrorReport.h"

namespace halvora {
class Executor;
}

// Keeps the agent from running out of file descriptors and makes a leak
// visible: the launch raises the soft open-files limit, a census counts the
// open descriptors by kind, and a background watch reports when the count
// keeps growing.
namespace halvora::FileDescriptors {

// A census, in the shape of a report's context so callers can hand it on:
// "fd_total", "fd_limit", "fd_sockets", "fd_pipes", "fd_files", "fd_other"
// (integers) and "fd_top_files" (text such as "2x halvora.log, 1x a.db").
using Census = ReportContext;

// Raises the soft open-files limit towards `wanted` (never past the hard
// limit or 10240, never lowering it) and returns the soft limit before and
// after. (0, 0) when the limit cannot be read; a refused raise returns the
// old limit twice. Callable from any thread.
std::pair<std::uint64_t, std::uint64_t> raiseLimit(std::uint64_t wanted);

// Counts the open descriptors below the soft limit (at most the first 16384)
// by kind and lists the `maxNames` most frequent names of open files and
// directories. A snapshot that other threads may change while it runs;
// callable from any thread.
Census census(int maxNames);

// Starts the watch once: every 600 s, the first 600 s from now, a census is
// checked with reportIfGrowing(). Returns at once.
void startWatch();

// The watch's rule for one census. A total of 200 or more open descriptors
// is logged and reported ("fd_pressure"); the threshold then doubles until it
// exceeds the total, so only further growth reports again. The watch calls
// it; tests call it with prepared censuses.
void reportIfGrowing(const Census& census);

// Cancels the watch, sets the threshold back to 200 and makes later watches
// run on `executor` (nullptr: the process's own watch queue). Tests only.
void resetForTesting(Executor* executor = nullptr);

}  // namespace halvora::FileDescriptors
