#include "core/watchdog/GdbBacktrace.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "core/watchdog/StackSampler.h"
#include "platform/text/Utf8.h"

namespace halvora::GdbBacktrace {
namespace {

struct Frame {
  std::string text;
  std::string address;  // empty for frames gdb shows without one (inlined)
};

struct Thread {
  long id = 0;  // the LWP, or gdb's own number when gdb shows none
  std::string name;
  std::vector<Frame> frames;  // innermost first, as gdb lists them
};

std::optional<long> numberAfter(std::string_view line, std::string_view prefix) {
  const std::size_t at = line.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = line.data() + at + prefix.size();
  long value = 0;
  const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

// `Thread 1 (Thread 0x7f.. (LWP 8590) "halvora"):` or `Thread 1 (process 8590):`.
std::optional<Thread> parseHeader(std::string_view line) {
  if (!line.starts_with("Thread ") || !line.ends_with("):")) return std::nullopt;
  const std::optional<long> number = numberAfter(line, "Thread ");
  if (!number) return std::nullopt;
  Thread thread;
  thread.id = numberAfter(line, "(LWP ").value_or(numberAfter(line, "(process ").value_or(*number));
  const std::size_t close = line.size() - 2;
  if (line[close - 1] == '"') {
    const std::size_t open = line.rfind(") \"", close - 1);
    if (open != std::string_view::npos) thread.name = line.substr(open + 3, close - 1 - (open + 3));
  }
  return thread;
}

// `#2  0x000055ec35e14393 in blockedInKnownFunction (...) at t.cpp:4`, or
// `#0  __GI___libc_read (...) at read.c:26` without an address.
std::optional<Frame> parseFrame(std::string_view line) {
  if (!line.starts_with('#')) return std::nullopt;
  std::size_t at = 1;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 1 || at == line.size() || line[at] != ' ') return std::nullopt;
  std::string_view rest = line.substr(at);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
  Frame frame;
  if (rest.starts_with("0x")) {
    const std::size_t in = rest.find(" in ");
    if (in != std::string_view::npos) {
      frame.address = rest.substr(0, in);
      rest.remove_prefix(in + 4);
    }
  }
  frame.text = rest;
  return frame;
}

std::vector<Thread> parseThreads(std::string_view output) {
  std::vector<Thread> threads;
  std::size_t from = 0;
  while (from <= output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(from, end - from);
    from = end + 1;
    if (std::optional<Thread> header = parseHeader(line)) {
      threads.push_back(std::move(*header));
    } else if (std::optional<Frame> frame = parseFrame(line); frame && !threads.empty()) {
      threads.back().frames.push_back(std::move(*frame));
    }
  }
  return threads;
}

void appendThread(std::string& report, const Thread& thread, bool isMain) {
  report += "\n    ";
  report += StackSampler::kThreadHeader;
  report += std::to_string(thread.id);
  if (isMain) {
    report += "   ";
    report += StackSampler::kMainThreadMarker;
  }
  if (!thread.name.empty()) report += "   \"" + Utf8::escapeControls(thread.name) + "\"";
  std::string indent = "    + ";
  for (auto frame = thread.frames.rbegin(); frame != thread.frames.rend(); ++frame) {
    report += "\n" + indent + Utf8::escapeControls(frame->text);
    if (!frame->address.empty()) report += "  [" + Utf8::escapeControls(frame->address) + "]";
    indent += "  ";
  }
}

}  // namespace

std::string toSampleReport(std::string_view gdbOutput, pid_t mainThreadId) {
  std::vector<Thread> threads = parseThreads(gdbOutput);
  if (threads.empty()) return {};
  std::stable_partition(threads.begin(), threads.end(),
                        [mainThreadId](const Thread& thread) { return thread.id == mainThreadId; });
  std::string report = "Sample of process " + std::to_string(mainThreadId) +
                       ": the stack of every thread, read by gdb at one instant.\n\nCall graph:";
  for (const Thread& thread : threads) appendThread(report, thread, thread.id == mainThreadId);
  return report;
}

}  // namespace halvora::GdbBacktrace
