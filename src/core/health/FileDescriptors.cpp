#include "core/health/FileDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <numeric>
#include <string_view>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Utf8.h"

namespace halvora::FileDescriptors {
namespace {

constexpr std::uint64_t kRaiseCeiling = 10240;
constexpr std::uint64_t kMaxExamined = 16384;
constexpr std::uint64_t kLimitShownCap = 1000000;
constexpr std::int64_t kFirstThreshold = 200;
constexpr int kWatchNames = 12;
constexpr Millis kWatchInterval = std::chrono::seconds(600);

// The watch's state. Only the watch touches it in the running agent; the
// mutex lets tests check censuses and reset from their own thread.
struct WatchState {
  std::mutex mutex;
  Executor* executor = nullptr;  // nullptr: watchQueue()
  TimerHandle timer;
  std::int64_t nextReportAt = kFirstThreshold;
};

WatchState& state() {
  static WatchState* instance = new WatchState;
  return *instance;
}

SerialQueue& watchQueue() {
  static SerialQueue* instance = new SerialQueue("com.halvora.app.fdwatch");
  return *instance;
}

std::uint64_t softLimit() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
}

// The descriptors below `end` worth a status query, ascending. The listing of
// /proc/self/fd names just the open ones, so a sparse table costs little. It
// needs a descriptor of its own, though, and the table is most likely full
// exactly when a census matters; then every number below `end` is probed.
std::vector<int> candidates(int end) {
  std::vector<int> fds;
  const int listingFd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
  if (listing == nullptr) {
    if (listingFd >= 0) ::close(listingFd);
    fds.resize(static_cast<std::size_t>(end));
    std::iota(fds.begin(), fds.end(), 0);
    return fds;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [rest, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (error != std::errc() || rest != name.data() + name.size()) continue;  // "." and ".."
    if (fd < end && fd != listingFd) fds.push_back(fd);
  }
  ::closedir(listing);
  std::sort(fds.begin(), fds.end());
  return fds;
}

// The last component of the path the descriptor was opened with ("/" for the
// root); nothing when the link cannot be read in full.
std::optional<std::string> fileName(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return std::nullopt;
  std::string_view name(target, static_cast<std::size_t>(length));
  if (name != "/") name.remove_prefix(name.rfind('/') + 1);  // npos + 1 == 0
  if (name.empty()) return std::nullopt;
  return Utf8::escapeControls(name);
}

// "2x halvora.log, 1x a.db": the most frequent names first.
std::string topNames(const std::map<std::string, std::int64_t>& counts, int maxNames) {
  std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  const std::size_t kept = std::min(sorted.size(), static_cast<std::size_t>(std::max(maxNames, 0)));
  for (std::size_t i = 0; i < kept; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(sorted[i].second) + "x " + sorted[i].first;
  }
  return text;
}

std::optional<std::int64_t> integerEntry(const Census& census, std::string_view key) {
  for (const auto& [name, value] : census) {
    if (name != key) continue;
    if (value && std::holds_alternative<std::int64_t>(*value)) return std::get<std::int64_t>(*value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> raiseLimit(std::uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {0, 0};
  const std::uint64_t soft = limit.rlim_cur;
  // RLIM_INFINITY is the largest rlim_t, so an unlimited hard limit never caps.
  const std::uint64_t target = std::min({wanted, static_cast<std::uint64_t>(limit.rlim_max), kRaiseCeiling});
  if (soft >= target) return {soft, soft};
  const rlimit raised{static_cast<rlim_t>(target), limit.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return {soft, soft};
  return {soft, target};
}

Census census(int maxNames) {
  const std::uint64_t limit = softLimit();
  std::int64_t total = 0, sockets = 0, pipes = 0, files = 0, other = 0;
  std::map<std::string, std::int64_t> names;
  if (limit > 0) {
    // The kinds follow the file-type bits of the status: sockets of every
    // family; pipes and FIFOs; regular files and directories, which are the
    // only ones named; and everything else as "other" - character and block
    // devices, and the kernel's event objects (eventfd, epoll, timerfd,
    // signalfd, inotify, pidfd), which carry no type bits and link to
    // "anon_inode:[...]".
    for (int fd : candidates(static_cast<int>(std::min(limit, kMaxExamined)))) {
      struct stat status{};
      if (::fstat(fd, &status) != 0) continue;  // closed since the listing
      ++total;
      switch (status.st_mode & S_IFMT) {
        case S_IFSOCK: ++sockets; break;
        case S_IFIFO: ++pipes; break;
        case S_IFREG:
        case S_IFDIR:
          ++files;
          if (auto name = fileName(fd)) ++names[*name];
          break;
        default: ++other; break;
      }
    }
  }
  return {
      {"fd_total", total},
      {"fd_limit", static_cast<std::int64_t>(std::min(limit, kLimitShownCap))},
      {"fd_sockets", sockets},
      {"fd_pipes", pipes},
      {"fd_files", files},
      {"fd_other", other},
      {"fd_top_files", topNames(names, maxNames)},
  };
}

void startWatch() {
  Executor* executor;
  {
    std::lock_guard lock(state().mutex);
    executor = state().executor != nullptr ? state().executor : &watchQueue();
  }
  executor->async([executor] {
    std::lock_guard lock(state().mutex);
    if (state().timer) return;
    state().timer = executor->repeating(kWatchInterval, kWatchInterval, [] { reportIfGrowing(census(kWatchNames)); });
  });
}

void reportIfGrowing(const Census& census) {
  const std::optional<std::int64_t> total = integerEntry(census, "fd_total");
  if (!total) return;
  {
    std::lock_guard lock(state().mutex);
    std::int64_t& next = state().nextReportAt;
    if (*total < next) return;
    while (next <= *total) next *= 2;
  }
  auto count = [&](std::string_view key) { return std::to_string(integerEntry(census, key).value_or(0)); };
  Log::warn("File descriptors: " + std::to_string(*total) + " open — " + count("fd_sockets") + " sockets, " +
            count("fd_pipes") + " pipes, " + count("fd_files") + " files");
  // The reporter drops this within 600 s of the last one; the threshold has
  // moved on all the same, so a dropped report is not sent later.
  ErrorReporter::report({.kind = "fd_pressure",
                         .message = "Open file descriptors growing (" + std::to_string(*total) + ")",
                         .context = census,
                         .throttleKey = "fd-pressure"});
}

void resetForTesting(Executor* executor) {
  std::lock_guard lock(state().mutex);
  state().timer.cancel();
  state().timer = TimerHandle();
  state().nextReportAt = kFirstThreshold;
  state().executor = executor;
}

}  // namespace halvora::FileDescriptors
