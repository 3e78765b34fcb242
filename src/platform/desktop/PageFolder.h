#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace halvora {

// A private folder of this user that pages for the browser go into, held by
// a descriptor from its check to the last page's removal: what is made and
// removed through it stays in that folder whatever becomes of its name (a
// sandboxed program that may write beside it can swap the name for a link).
class PageFolder {
 public:
  // `base` (trusted: a link there is followed), then each part of `below`
  // from the descriptor of the one before, never following a link; with
  // `create`, a missing part is made 0700. The last must be this user's
  // folder; group's and others' access is taken off it. Nothing otherwise,
  // `failure` (when given) saying why: ELOOP or ENOTDIR for a link or a file
  // on the way, ENOENT for a missing part, EPERM for another user's folder.
  // Never throws.
  static std::optional<PageFolder> open(const std::filesystem::path& base, const std::filesystem::path& below,
                                        bool create, std::error_code* failure = nullptr) noexcept;

  PageFolder(PageFolder&& other) noexcept;
  PageFolder& operator=(PageFolder&& other) noexcept;
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;
  ~PageFolder();

  int descriptor() const { return fd_; }
  // base/below, as it was named when opened.
  const std::filesystem::path& path() const { return path_; }

  // Removes every file in the folder: the pages of a run that ended without
  // its quit still hold their secret. Folders in it are left.
  void removeFiles() const noexcept;

 private:
  PageFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace halvora
