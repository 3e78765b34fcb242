#pragma once

#include <cerrno>
#include <filesystem>
#include <utility>

#include "support/ScopedSyscalls.h"

namespace halvora::test {

// Opening `file` fails with EIO while this lives, as on a failing disk; every
// other path opens normally. (CI runs as root, where file permissions
// cannot make a file unreadable.) One at a time, before threads start.
class UnreadableFile {
 public:
  explicit UnreadableFile(std::filesystem::path file) : file_(std::move(file)) {
    fault_.table.open = [this](const char* path, int flags, mode_t mode) {
      if (file_ == path) {
        errno = EIO;
        return -1;
      }
      return Syscalls::real().open(path, flags, mode);
    };
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

 private:
  const std::filesystem::path file_;
  ScopedSyscalls fault_;
};

}  // namespace halvora::test
