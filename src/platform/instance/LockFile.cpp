#include "platform/instance/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/fs/Syscalls.h"

namespace halvora {
namespace {

// A FIFO or a device in the file's place is no lock file: its pid could not
// be read without waiting on a writer, nor written.
bool isRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

LockFile::LockFile(std::filesystem::path path) : path_(std::move(path)) {}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

LockFile::Outcome LockFile::take() {
  if (fd_ >= 0) return Outcome::taken;
  const int fd =
      Syscalls::current().open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error_ = "cannot open " + path_.string() + ": " + std::strerror(errno);
    return Outcome::failed;
  }
  if (!isRegularFile(fd)) {
    ::close(fd);
    error_ = "cannot open " + path_.string() + ": not a regular file";
    return Outcome::failed;
  }
  if (Syscalls::current().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    ::close(fd);
    // Only "would block" says another holds it.
    if (failure == EWOULDBLOCK) return Outcome::held;
    error_ = "cannot lock " + path_.string() + ": " + std::strerror(failure);
    return Outcome::unavailable;
  }
  fd_ = fd;
  error_.clear();
  ::fchmod(fd, 0600);
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    error_ = "cannot write " + path_.string() + ": " + std::strerror(errno);
  return Outcome::taken;
}

std::optional<pid_t> LockFile::holderPid() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buffer[32];
  const ssize_t n = isRegularFile(fd) ? ::read(fd, buffer, sizeof(buffer)) : -1;
  ::close(fd);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  const auto [end, code] = std::from_chars(buffer, buffer + n, pid);
  if (code != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace halvora
