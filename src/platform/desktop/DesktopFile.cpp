#include "platform/desktop/DesktopFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs/Syscalls.h"

namespace halvora::DesktopFile {

std::optional<std::string> read(const std::filesystem::path& file) {
  const Syscalls& calls = Syscalls::current();
  const int fd = calls.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string buffer(std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), maxBytes), '\0');
    std::size_t length = 0;
    ssize_t got = 1;
    while (length < buffer.size() && got > 0) {
      got = ::read(fd, buffer.data() + length, buffer.size() - length);
      if (got > 0) length += static_cast<std::size_t>(got);
      else if (got < 0 && errno == EINTR) got = 1;
    }
    // A file that shrank since ends early; one that grew is cut at its size.
    if (got >= 0) {
      buffer.resize(length);
      text = std::move(buffer);
    }
  }
  calls.close(fd);
  return text;
}

}  // namespace halvora::DesktopFile
