#include "platform/desktop/PageFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/Syscalls.h"

namespace halvora {

std::optional<PageFolder> PageFolder::open(const std::filesystem::path& base, const std::filesystem::path& below,
                                           bool create, std::error_code* failure) noexcept {
  int fd = -1;
  const auto fail = [&](int error) -> std::optional<PageFolder> {
    if (fd >= 0) ::close(fd);
    if (failure) *failure = std::error_code(error, std::generic_category());
    return std::nullopt;
  };
  try {
    const Syscalls& calls = Syscalls::current();
    fd = calls.open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return fail(errno);
    for (const std::filesystem::path& part : below.relative_path()) {
      if (part == "..") return fail(EPERM);
      if (create && ::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
      const int next = calls.openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      if (next < 0) return fail(errno);
      ::close(std::exchange(fd, next));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errno);
    if (info.st_uid != ::geteuid()) return fail(EPERM);
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) return fail(errno);
    return PageFolder(std::exchange(fd, -1), base / below);
  } catch (...) {
    return fail(ENOMEM);  // out of memory building a path
  }
}

PageFolder::PageFolder(PageFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PageFolder& PageFolder::operator=(PageFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PageFolder::~PageFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void PageFolder::removeFiles() const noexcept {
  // A copy for the listing, which closes what it lists.
  const int listed = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* const entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return;
  }
  ::rewinddir(entries);
  const Syscalls& calls = Syscalls::current();
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      calls.unlinkat(fd_, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace halvora
