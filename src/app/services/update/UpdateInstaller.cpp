#include "app/services/update/UpdateInstaller.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "app/services/update/InstallBundle.h"
#include "platform/process/ChildProcess.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

// After a kill, how long the agent gets to be gone.
constexpr int kAfterKillMillis = 1000;

std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  return std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &local) ? text : "?";
}

// The process id behind a pidfd, from its fdinfo.
std::string pidOf(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("Pid:")) return line.substr(line.find_first_not_of(" \t", 4));
  }
  return "?";
}

bool waitReadable(int fd, int millis) {
  pollfd ready{fd, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, millis);
    if (polled < 0 && errno == EINTR) continue;
    return polled != 0;  // an error counts as gone: there is nothing left to wait on
  }
}

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies a regular file's data and leaves its holes holes: a sparse file of
// the archive takes no more room installed than unpacked.
void copyFile(const fs::path& from, const fs::path& to) {
  const Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  struct stat info {};
  if (in.fd < 0 || ::fstat(in.fd, &info) != 0) fail("open", from);
  const Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 07777)};
  if (out.fd < 0) fail("create", to);
  char buffer[64 * 1024];
  for (off_t data = 0;;) {
    data = ::lseek(in.fd, data, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // no data after this point
    const off_t hole = data < 0 ? -1 : ::lseek(in.fd, data, SEEK_HOLE);
    if (hole < 0) fail("seek", from);
    for (; data < hole;) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(sizeof buffer), hole - data));
      const ssize_t got = ::pread(in.fd, buffer, want, data);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) fail("read", from);
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::pwrite(out.fd, buffer + done, static_cast<std::size_t>(got - done), data + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail("write", to);
        done += put;
      }
      data += got;
    }
  }
  if (::ftruncate(out.fd, info.st_size) != 0 || ::fchmod(out.fd, info.st_mode & 07777) != 0) fail("finish", to);
}

// Copies a folder tree into the new folder `to`: links as links, modes kept.
void copyTree(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      fs::create_symlink(fs::read_symlink(entry.path()), target);
    } else if (fs::is_directory(status)) {
      fs::create_directory(target);
      copyTree(entry.path(), target);
      fs::permissions(target, status.permissions());
    } else if (fs::is_regular_file(status)) {
      copyFile(entry.path(), target);
    } else {
      throw fs::filesystem_error("not a file, folder or link", entry.path(),
                                 std::make_error_code(std::errc::invalid_argument));
    }
  }
  fs::permissions(to, fs::status(from).permissions());
}

std::optional<int> number(const char* text) {
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, failure] = std::from_chars(text, end, value);
  if (failure != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

}  // namespace

UpdateInstaller::Dependencies UpdateInstaller::Dependencies::real() {
  return {.exchange =
              [](const char* first, const char* second) {
                return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
              },
          .rename = [](const char* from, const char* to) { return ::rename(from, to); },
          .start = [](const std::vector<std::string>& argv) { return ChildProcess::startDetached(argv); }};
}

std::optional<UpdateInstaller::Arguments> UpdateInstaller::parse(int argc, const char* const* argv) {
  if (argc != 6) return std::nullopt;
  const std::optional<int> agent = number(argv[1]);
  const std::optional<int> waitLimit = number(argv[2]);
  if (!agent || !waitLimit) return std::nullopt;
  Arguments arguments{.agent = *agent,
                      .waitLimit = std::chrono::milliseconds(*waitLimit),
                      .installFolder = argv[3],
                      .newBundle = argv[4],
                      .logFile = argv[5]};
  if (!arguments.installFolder.is_absolute() || !arguments.newBundle.is_absolute() ||
      !arguments.logFile.is_absolute() || !arguments.installFolder.has_filename()) {
    return std::nullopt;
  }
  return arguments;
}

UpdateInstaller::UpdateInstaller(Arguments arguments, Dependencies dependencies)
    : args_(std::move(arguments)),
      deps_(std::move(dependencies)),
      stagingPrefix_("." + args_.installFolder.filename().string() + ".update-") {}

void UpdateInstaller::mark(const std::string& line) {
  if (log_ < 0) return;
  const std::string text = line + "\n";
  (void)!::write(log_, text.data(), text.size());
}

int UpdateInstaller::run() {
  log_ = ::open(args_.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  mark("[start] " + now() + " pid=" + pidOf(args_.agent));
  waitForAgent();
  mark("[quit] " + now());
  mark("[newapp] " + args_.newBundle.string());
  removeLeftovers();
  const std::optional<fs::path> old = swapIn();
  const fs::path agent = args_.installFolder / InstallBundle::agentProgram;
  const bool started = deps_.start({agent.string()});
  if (started) mark("[relaunched] " + now());
  if (old) {
    std::error_code ignored;
    fs::remove_all(*old, ignored);
  }
  if (log_ >= 0) ::close(log_);
  return old ? 0 : 1;
}

void UpdateInstaller::waitForAgent() {
  if (waitReadable(args_.agent, static_cast<int>(args_.waitLimit.count()))) return;
  // A quit that hangs must not hold the update. The pidfd names this very
  // process, so a reused process id is never hit.
  mark("[force-kill] " + now());
  ::syscall(SYS_pidfd_send_signal, args_.agent, SIGKILL, nullptr, 0);
  waitReadable(args_.agent, kAfterKillMillis);
}

// Copies of earlier runs that died before they finished.
void UpdateInstaller::removeLeftovers() {
  std::error_code failure;
  const fs::path parent = args_.installFolder.parent_path();
  for (fs::directory_iterator entries(parent, failure), end; !failure && entries != end; entries.increment(failure)) {
    if (entries->path().filename().string().starts_with(stagingPrefix_)) {
      std::error_code ignored;
      fs::remove_all(entries->path(), ignored);
    }
  }
}

std::optional<fs::path> UpdateInstaller::swapIn() {
  std::string pattern = (args_.installFolder.parent_path() / (stagingPrefix_ + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    mark("[install-exit] " + std::to_string(errno) + " " + now());
    return std::nullopt;
  }
  const fs::path staged = pattern;
  try {
    copyTree(args_.newBundle, staged);
  } catch (const fs::filesystem_error& error) {
    mark(std::string("copy failed: ") + error.what());
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    mark("[install-exit] " + std::to_string(error.code().value()) + " " + now());
    return std::nullopt;
  }
  if (deps_.exchange(staged.c_str(), args_.installFolder.c_str()) == 0) {
    mark("[install-exit] 0 " + now());
    return staged;
  }
  return fallbackSwap(staged);
}

// Where the file system cannot swap two folders in one step: the old one
// moves aside, the new one in, and the old one back should that fail.
std::optional<fs::path> UpdateInstaller::fallbackSwap(const fs::path& staged) {
  const int exchangeError = errno;
  const fs::path aside = staged.string() + ".old";
  std::error_code ignored;
  if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP) {
    fs::remove_all(staged, ignored);
    mark("[install-exit] " + std::to_string(exchangeError) + " " + now());
    return std::nullopt;
  }
  if (deps_.rename(args_.installFolder.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    fs::remove_all(staged, ignored);
    mark("[install-exit] " + std::to_string(error) + " " + now());
    return std::nullopt;
  }
  if (deps_.rename(staged.c_str(), args_.installFolder.c_str()) != 0) {
    const int error = errno;
    deps_.rename(aside.c_str(), args_.installFolder.c_str());
    fs::remove_all(staged, ignored);
    mark("[install-exit] " + std::to_string(error) + " " + now());
    return std::nullopt;
  }
  mark("[install-exit] 0 " + now());
  return aside;
}

}  // namespace halvora
