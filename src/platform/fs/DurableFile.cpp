#include "platform/fs/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/fs/PrivateFolder.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/TemporarySibling.h"

namespace halvora::DurableFile {

void syncFolder(const std::filesystem::path& folder) noexcept {
  const Syscalls& sys = Syscalls::current();
  int fd = sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  sys.fsync(fd);
  sys.close(fd);
}

bool write(std::string_view bytes, const std::filesystem::path& target) noexcept {
  const Syscalls& sys = Syscalls::current();
  std::filesystem::path folder;
  std::filesystem::path temporary;
  try {
    folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    PrivateFolder::create(folder);
    temporary = TemporarySibling::of(target);
  } catch (...) {
    return false;  // out of memory or no random source: nothing was created
  }

  // Created afresh: whatever is already at the name (a planted link) is
  // never opened.
  int fd = sys.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The creation mode is narrowed by the umask; set it outright so the target
  // ends up exactly 0600 whatever the umask or the old target's mode.
  // The file was created with at most 0600, so a failure here can only leave
  // it stricter; it is ignored.
  ::fchmod(fd, 0600);

  std::size_t offset = 0;
  while (offset < bytes.size()) {
    ssize_t written = sys.write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written <= 0) {
      sys.close(fd);
      sys.unlink(temporary.c_str());
      return false;
    }
    offset += static_cast<std::size_t>(written);
  }

  // Linux has no stronger flush than fsync for a file's data.
  int synced = sys.fsync(fd);
  sys.close(fd);
  if (synced != 0) {
    sys.unlink(temporary.c_str());
    return false;
  }

  if (sys.rename(temporary.c_str(), target.c_str()) != 0) {
    sys.unlink(temporary.c_str());
    return false;
  }

  // The rename itself; the new content is already in place either way.
  syncFolder(folder);
  return true;
}

}  // namespace halvora::DurableFile
