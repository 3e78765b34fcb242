#include "core/log/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "core/config/AppConfig.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/UserDefaults.h"
#include "platform/text/Utf8.h"
#include "platform/time/TimeFormat.h"

namespace halvora::Log {
namespace {

constexpr const char* kDiagnosticsKey = "hlvr.diagnosticsLogging";
constexpr std::uintmax_t kRotateAtBytes = 2 * 1024 * 1024;
constexpr int kOldFiles = 4;

std::atomic<bool> rotating{false};

SerialQueue& queue() {
  static SerialQueue* instance = new SerialQueue("com.halvora.app.log");
  return *instance;
}

std::filesystem::path currentFile(const std::filesystem::path& folder) { return folder / "halvora.log"; }

std::filesystem::path oldFile(const std::filesystem::path& folder, int n) {
  return folder / ("halvora." + std::to_string(n) + ".log");
}

int syslogPriority(Level level) {
  switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::warn: return LOG_WARNING;
    case Level::error: return LOG_ERR;
  }
  return LOG_INFO;
}

// Shifts halvora.log to halvora.1.log (and older files one further) once it
// has reached the limit. Every failure is ignored; the next entry tries again.
void rotateIfNeeded(const std::filesystem::path& folder) {
  std::error_code ec;
  auto size = std::filesystem::file_size(currentFile(folder), ec);
  if (ec || size < kRotateAtBytes) return;
  std::filesystem::remove(oldFile(folder, kOldFiles), ec);
  for (int n = kOldFiles - 1; n >= 1; --n) {
    if (std::filesystem::exists(oldFile(folder, n), ec)) std::filesystem::rename(oldFile(folder, n), oldFile(folder, n + 1), ec);
  }
  std::filesystem::rename(currentFile(folder), oldFile(folder, 1), ec);
}

// Runs on the log queue. The file is opened per entry so a log folder or
// file removed while the agent runs is simply recreated.
void append(const std::string& entry) {
  std::filesystem::path folder = directory();
  PrivateFolder::create(folder);
  if (rotating.load()) rotateIfNeeded(folder);
  // A link planted in its place is not followed, and a FIFO neither blocks
  // the log queue nor takes the entries.
  int fd = ::open(currentFile(folder).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  const char* data = entry.data();
  std::size_t left = entry.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string_view lastPathComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view rawValue(Level level) {
  switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::optional<Level> levelFromRaw(std::string_view raw) {
  for (Level level : {Level::debug, Level::info, Level::warn, Level::error}) {
    if (rawValue(level) == raw) return level;
  }
  return std::nullopt;
}

void info(std::string_view message, std::source_location where) {
  write(Level::info, message, where.file_name(), where.line());
}
void warn(std::string_view message, std::source_location where) {
  write(Level::warn, message, where.file_name(), where.line());
}
void error(std::string_view message, std::source_location where) {
  write(Level::error, message, where.file_name(), where.line());
}

void setRotationEnabled(bool enabled) { rotating.store(enabled); }

bool diagnosticsEnabled() { return UserDefaults::standard().boolValue(kDiagnosticsKey); }
void setDiagnosticsEnabled(bool enabled) { UserDefaults::standard().setBool(kDiagnosticsKey, enabled); }

namespace {

// The entry line around an already escaped message.
std::string compose(WallTime at, Level level, std::string_view file, unsigned line, std::string_view escaped) {
  std::string text = TimeFormat::logStamp(at);
  text.append(" [");
  text.append(rawValue(level));
  text.append("] ");
  text.append(lastPathComponent(file));
  text.push_back(':');
  text.append(std::to_string(line));
  text.append("  ");
  text.append(escaped);
  text.push_back('\n');
  return text;
}

}  // namespace

std::string formatLine(WallTime at, Level level, std::string_view file, unsigned line, std::string_view message) {
  return compose(at, level, file, line, Utf8::escapeControls(message));
}

void write(Level level, std::string_view message, std::string_view file, unsigned line) {
  std::string escaped = Utf8::escapeControls(message);
  std::string entry = compose(Clock::system().now(), level, file, line, escaped);
  queue().async([level, escaped = std::move(escaped), entry = std::move(entry)] {
    // The system log stamps entries itself: it gets the level and message.
    syslog(syslogPriority(level), "[%s] %s", rawValue(level).data(), escaped.c_str());
    append(entry);
  });
}

std::filesystem::path directory() { return AppConfig::supportDirectory() / "logs"; }

std::optional<std::string> tail(std::size_t lines, std::size_t maxChars) {
  auto content = AtomicFile::read(currentFile(directory()));
  if (!content || !Utf8::isValid(*content)) return std::nullopt;
  if (lines == 0) return std::string();
  // The last `lines` pieces between line feeds start after the lines-th line
  // feed from the end (or at the start of the file when there are fewer).
  std::size_t start = 0;
  std::size_t seen = 0;
  for (std::size_t i = content->size(); i > 0; --i) {
    if ((*content)[i - 1] == '\n' && ++seen == lines) {
      start = i;
      break;
    }
  }
  return std::string(Utf8::lastCodePoints(std::string_view(*content).substr(start), maxChars));
}

void waitForPendingWrites() {
  queue().sync([] {});
}

}  // namespace halvora::Log
