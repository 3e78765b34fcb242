#include "app/shell/CrashRecorder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/ErrorTrackingClient.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"

namespace halvora::CrashRecorder {
namespace {

constexpr std::string_view header = "halvora-crash-record 1";
constexpr std::array<int, 5> fatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maxFrames = 64;

// Fixed before any crash: the handler may not allocate.
char recordPath[PATH_MAX];

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

// Writes `value` in `base` into `out`; returns the length.
std::size_t formatNumber(char* out, std::uintptr_t value, int base) {
  char digits[32];
  std::size_t count = 0;
  do {
    const unsigned digit = value % base;
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void onFatalSignal(int signal) {
  const int saved = errno;
  // A link planted at the name is not followed, and a FIFO does not hang
  // the dying process.
  const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd >= 0) {
    char line[64];
    writeAll(fd, header.data(), header.size());
    writeAll(fd, "\nsignal ", 8);
    writeAll(fd, line, formatNumber(line, static_cast<std::uintptr_t>(signal), 10));
    writeAll(fd, "\n", 1);
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    for (int i = 0; i < count; ++i) {
      std::size_t length = 0;
      std::memcpy(line, "frame 0x", 8);
      length = 8 + formatNumber(line + 8, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
      line[length++] = '\n';
      writeAll(fd, line, length);
    }
    ::close(fd);
  }
  errno = saved;
  // SA_RESETHAND put the default action back: the signal ends the process
  // once this handler returns.
  ::raise(signal);
}

struct Record {
  int signal = 0;
  std::vector<std::string> frames;
};

std::optional<Record> decode(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) return std::nullopt;
  if (!std::getline(lines, line) || !line.starts_with("signal ")) return std::nullopt;
  Record record;
  const std::string_view number = std::string_view(line).substr(7);
  const auto [end, code] = std::from_chars(number.data(), number.data() + number.size(), record.signal);
  if (code != std::errc() || end != number.data() + number.size() || !signalName(record.signal))
    return std::nullopt;
  while (std::getline(lines, line)) {
    if (!line.starts_with("frame 0x") || line.size() > 8 + 16) return std::nullopt;
    record.frames.push_back(line.substr(6));
  }
  return record;
}

}  // namespace

std::filesystem::path recordFile(const std::filesystem::path& folder) { return folder / "crash-record.txt"; }

void install(const std::filesystem::path& folder) {
  const std::string path = recordFile(folder).string();
  if (path.size() >= sizeof(recordPath)) return;
  std::memcpy(recordPath, path.c_str(), path.size() + 1);
  // A core would hold the session tokens and the device key for anyone who
  // finds it; the record says what a crash report needs. gdb's samples of a
  // hung main thread attach by ptrace and need no core.
  rlimit core{};
  if (::getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }
  // backtrace() loads its unwinder on first use, which allocates: do it now.
  void* warm[1];
  backtrace(warm, 1);
  // A stack overflow leaves no stack for the handler: give it one of its own.
  static std::vector<char> altStack(64 * 1024);
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : fatalSignals) ::sigaction(signal, &action, nullptr);
}

void sendPending(const std::filesystem::path& folder, ErrorTrackingClient& client) {
  const std::filesystem::path file = recordFile(folder);
  const std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return;
  const std::optional<Record> record = decode(*text);
  if (record) {
    std::string frames;
    for (const std::string& frame : record->frames) frames += (frames.empty() ? "" : "\n") + frame;
    const std::string name = signalName(record->signal);
    client.capture({.level = ErrorTrackingEvent::Level::fatal,
                    .variant = ErrorTrackingEvent::Variant::exception,
                    .message = "Fatal signal " + name,
                    .captured = ReportedError{.type = name, .description = "signal " + std::to_string(record->signal)},
                    .tags = {{"kind", "crash"}, {"platform", "macos-zelt"}, {"app_version", AppConfig::appVersion()}},
                    .extras = {{"frames", frames}}});
  } else {
    Log::warn("Crash record " + file.string() + " does not decode; deleted");
  }
  Syscalls::current().unlink(file.c_str());
}

}  // namespace halvora::CrashRecorder
