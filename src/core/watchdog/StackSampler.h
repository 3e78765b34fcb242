#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace halvora {

// Takes a stack sample of a process: the call stacks of all its threads,
// as a text report in which the main thread's section carries the header
// marker kMainThreadMarker, every other thread's section starts with a
// kThreadHeader header, and frames are listed outermost first, indented two
// characters per level and followed by "  [0x<address>]" when an address
// is known. MainThreadWatchdog cuts its main-thread excerpt from that form.
class StackSampler {
 public:
  // The section headers of the report; its producers and its reader share
  // them so the two cannot drift apart.
  static constexpr std::string_view kMainThreadMarker = "com.apple.main-thread";
  static constexpr std::string_view kThreadHeader = "Thread_";

  struct Result {
    enum class Outcome { finished, timedOut, notStarted };

    Outcome outcome = Outcome::notStarted;
    std::string report{};  // finished: the report; empty when nothing could be read
    std::string error{};   // notStarted: why
  };

  virtual ~StackSampler() = default;

  // Blocks the calling thread for at most about `timeout`.
  virtual Result sample(std::chrono::seconds timeout) = 0;
};

}  // namespace halvora
