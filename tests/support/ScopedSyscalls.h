#pragma once

#include "platform/fs/Syscalls.h"

namespace halvora::test {

// Failure injection for file writes. Construction installs `table`, a copy
// of the real calls, as Syscalls::current(); the test then replaces single
// entries, and destruction puts the real table back:
//
//   ScopedSyscalls fault;
//   fault.table.rename = [](const char*, const char*) { errno = EXDEV; return -1; };
//
// An entry may call the real one to fail only some calls, e.g. the second
// write: `Syscalls::real().write(fd, data, size)`. Change entries before
// starting threads that write files, and keep one instance alive at a time.
class ScopedSyscalls {
 public:
  Syscalls table = Syscalls::real();

  ScopedSyscalls() { Syscalls::install(&table); }
  ~ScopedSyscalls() { Syscalls::install(nullptr); }
  ScopedSyscalls(const ScopedSyscalls&) = delete;
  ScopedSyscalls& operator=(const ScopedSyscalls&) = delete;
};

}  // namespace halvora::test
