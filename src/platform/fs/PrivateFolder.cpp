#include "platform/fs/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/Syscalls.h"

namespace halvora::PrivateFolder {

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

}  // namespace halvora::PrivateFolder
