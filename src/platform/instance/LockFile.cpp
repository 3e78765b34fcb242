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

LockFile::LockFile(std::filesystem::path path) : path_(std::move(path)) {}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

LockFile::Outcome LockFile::take() {
  if (fd_ >= 0) return Outcome::taken;
  const int fd = Syscalls::current().open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open " + path_.string() + ": " + std::strerror(errno);
    return Outcome::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Outcome::held;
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
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[32];
  const ssize_t n = ::read(fd, buffer, sizeof(buffer));
  ::close(fd);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  const auto [end, code] = std::from_chars(buffer, buffer + n, pid);
  if (code != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace halvora
