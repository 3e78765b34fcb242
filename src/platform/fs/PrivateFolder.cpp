#include "platform/fs/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>

namespace halvora::PrivateFolder {

bool create(const std::filesystem::path& folder) noexcept {
  try {
    // One level at a time: create_directories would make each 0777 less the
    // umask, usually 0755.
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  } catch (...) {
    return false;  // out of memory building the path
  }
}

}  // namespace halvora::PrivateFolder
