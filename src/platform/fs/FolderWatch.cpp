#include "platform/fs/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace halvora {

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::watch(const std::filesystem::path& folder) {
  return add(folder,
             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB |
                 IN_DELETE_SELF | IN_MOVE_SELF,
             std::nullopt);
}

bool FolderWatch::watchChild(const std::filesystem::path& parent, const std::string& child) {
  return add(parent, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO, child);
}

bool FolderWatch::add(const std::filesystem::path& folder, unsigned mask, std::optional<std::string> child) {
  if (fd_ < 0) return false;
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_ONLYDIR);
  if (wd < 0) return false;
  childOf_[wd] = std::move(child);
  return true;
}

bool FolderWatch::changed() {
  if (fd_ < 0) return false;
  bool seen = false;
  alignas(inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got <= 0) break;  // EAGAIN: drained
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      const auto found = childOf_.find(event.wd);
      // Events of the queue itself (overflow) or of a watch that ended
      // (its folder went) count as changes.
      if (found == childOf_.end() || !found->second || (event.mask & (IN_Q_OVERFLOW | IN_IGNORED))) {
        seen = true;
        continue;
      }
      if (event.len > 0 && *found->second == name) seen = true;
    }
  }
  return seen;
}

}  // namespace halvora
