#include "platform/fs/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/Syscalls.h"

namespace halvora::PrivateFolder {
namespace {

// Deeper than any folder of the agent's; a deeper tree is left below here.
constexpr int kMaxDepth = 16;

// Tightens the folder open at `fd` (closed here) and the folders below it.
// Each is opened through its parent's descriptor without following a link,
// so a folder swapped for a link meanwhile is never reached.
void tightenOpen(int fd, int depth) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  if ((info.st_mode & 077) != 0) ::fchmod(fd, info.st_mode & 0700);
  DIR* entries = depth < kMaxDepth ? ::fdopendir(fd) : nullptr;
  if (!entries) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    const int child = ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) tightenOpen(child, depth + 1);
  }
  ::closedir(entries);
}

}  // namespace

bool create(const std::filesystem::path& folder, std::error_code* failure) noexcept {
  auto fail = [failure](int error) {
    if (failure) *failure = std::error_code(error, std::generic_category());
    return false;
  };
  try {
    // One level at a time: create_directories would make each 0777 less the
    // umask, usually 0755.
    const Syscalls& calls = Syscalls::current();
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
      partial /= part;
      if (calls.mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return fail(errno);
    return S_ISDIR(info.st_mode) || fail(ENOTDIR);
  } catch (...) {
    return fail(ENOMEM);  // out of memory building the path
  }
}

bool isOwn(const std::filesystem::path& folder) noexcept {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

void tighten(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) tightenOpen(fd, 0);
}

}  // namespace halvora::PrivateFolder
