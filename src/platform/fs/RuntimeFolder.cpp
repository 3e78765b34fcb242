#include "platform/fs/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/XdgPaths.h"

namespace halvora::RuntimeFolder {
namespace {

// A folder of this user that no one else may enter.
bool isPrivateFolder(const std::filesystem::path& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path path() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const std::filesystem::path folder(runtime);
    if (folder.is_absolute() && isPrivateFolder(folder)) return folder;
  }
  const std::filesystem::path folder = XdgPaths::configHome() / "Halvora" / "run";
  // Made 0700 level by level; an older folder of looser mode is tightened.
  PrivateFolder::create(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

}  // namespace halvora::RuntimeFolder
