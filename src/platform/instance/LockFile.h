#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace halvora {

// An exclusive lock on one file, the mark of the one process that may use
// what the file stands for. The holder's pid is written inside for later
// comers to name. The lock is flock's, on a descriptor opened O_CLOEXEC: no
// child started by the holder inherits it, and the kernel drops it when the
// holder ends, however it ends (SIGKILL included), so nothing stale is left
// to clean up. The file is the user's alone (mode 0600, a link in its place
// not followed), and only a regular file serves: nothing here waits on a
// FIFO planted in its place.
class LockFile {
 public:
  enum class Outcome {
    taken,
    // Another open description holds it, in this process or another.
    held,
    // The file opened but could not be locked for another reason than a
    // holder (flock failing other than "would block": ENOLCK on a network
    // home without locks), so no one holds it; `error()` says why.
    unavailable,
    // The file could not be opened, or is not a regular file; `error()`
    // says why.
    failed,
  };

  explicit LockFile(std::filesystem::path path);
  // Lets go of a lock taken. A process that must hold its lock until it
  // ends keeps the object alive for its whole life.
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Tries once, without waiting.
  Outcome take();
  // The pid the holder wrote, when the file names one. Never waits.
  std::optional<pid_t> holderPid() const;

  const std::filesystem::path& path() const { return path_; }
  // Why the file could not be opened or locked, or (the lock still taken)
  // why the pid could not be written; empty otherwise.
  const std::string& error() const { return error_; }

 private:
  const std::filesystem::path path_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace halvora
