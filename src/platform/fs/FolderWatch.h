#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace halvora {

// Whether anything changed in a set of folders since it was last asked,
// through inotify: a cheap question to ask often, so that what was read from
// the folders is read again only after a change. For one thread.
class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the entries of `folder`: made, removed, renamed, rewritten or
  // changed in their attributes, and the folder itself going. False when it
  // cannot be watched (missing, not a folder, inotify unavailable or out of
  // watches).
  bool watch(const std::filesystem::path& folder);
  // Watches `parent` only for its entry `child` appearing or going.
  bool watchChild(const std::filesystem::path& parent, const std::string& child);

  // Whether a watched change happened since the last call; never blocks.
  bool changed();

 private:
  bool add(const std::filesystem::path& folder, unsigned mask, std::optional<std::string> child);

  int fd_ = -1;
  std::map<int, std::optional<std::string>> childOf_;  // by watch descriptor: the one child it is about
};

}  // namespace halvora
