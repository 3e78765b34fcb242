#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/fs/PrivateFolder.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/TemporarySibling.h"

namespace halvora::AtomicFile {
namespace {

bool writeAll(const Syscalls& calls, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool write(std::string_view bytes, const std::filesystem::path& target, mode_t mode) {
  const Syscalls& calls = Syscalls::current();
  std::filesystem::path temp;
  try {
    std::filesystem::path folder = target.parent_path();
    if (!folder.empty() && !PrivateFolder::create(folder)) return false;
    temp = TemporarySibling::of(target);
  } catch (const std::exception&) {
    return false;
  }

  // Created afresh: whatever is already at the name (a planted link) is
  // never opened.
  int fd = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool written = writeAll(calls, fd, bytes);
  // A failed close can be the first report of a failed write.
  bool closed = calls.close(fd) == 0;
  if (!written || !closed || calls.rename(temp.c_str(), target.c_str()) != 0) {
    calls.unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> read(const std::filesystem::path& file, std::error_code* failure) {
  const Syscalls& calls = Syscalls::current();
  const auto fail = [&](int error) -> std::optional<std::string> {
    if (failure) *failure = std::error_code(error, std::generic_category());
    return std::nullopt;
  };
  if (failure) failure->clear();
  // A link is not followed, and opening does not wait for a FIFO's writer.
  int fd = calls.open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) {
    // No file there, or a link: nothing of ours to read.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    return fail(errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    calls.close(fd);
    return fail(error);
  }
  if (!S_ISREG(info.st_mode)) {
    calls.close(fd);
    return std::nullopt;
  }
  std::string content;
  if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      calls.close(fd);
      return fail(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  calls.close(fd);
  return content;
}

}  // namespace halvora::AtomicFile
