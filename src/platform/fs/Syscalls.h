#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace halvora {

// The file system calls that durable and atomic writes, the browser's pages
// and the lock files make, gathered in one table so tests can inject failures
// (CI runs as root, where permission tricks do not fail) or act between two
// calls.
// Production code always uses current().
struct Syscalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(int fd)> close;
  std::function<int(const char* path)> unlink;
  std::function<int(const char* path, mode_t mode)> mkdir;
  std::function<int(int folder, const char* name, int flags, mode_t mode)> openat;
  std::function<int(int folder, const char* name, int flags)> unlinkat;
  std::function<int(int fd, int operation)> flock;

  // The table of the real calls.
  static const Syscalls& real();
  // The table in force: real() unless a test installed another.
  static const Syscalls& current();
  // Installs a replacement table (nullptr restores the real one). Tests only;
  // call it before starting threads that write files.
  static void install(const Syscalls* table);
};

}  // namespace halvora
