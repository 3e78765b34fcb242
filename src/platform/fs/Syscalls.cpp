#include "platform/fs/Syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace halvora {
namespace {

std::atomic<const Syscalls*> installed{nullptr};

}  // namespace

const Syscalls& Syscalls::real() {
  static const Syscalls* table = new Syscalls{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); },
      [](const char* from, const char* to) { return std::rename(from, to); },
      [](int fd) { return ::close(fd); },
      [](const char* path) { return ::unlink(path); },
      [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
      [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
      [](int folder, const char* name, int flags) { return ::unlinkat(folder, name, flags); },
      [](int fd, int operation) { return ::flock(fd, operation); },
  };
  return *table;
}

const Syscalls& Syscalls::current() {
  const Syscalls* table = installed.load(std::memory_order_acquire);
  return table ? *table : real();
}

void Syscalls::install(const Syscalls* table) { installed.store(table, std::memory_order_release); }

}  // namespace halvora
