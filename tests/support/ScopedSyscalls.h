#pragma once

#include <memory>
#include <mutex>
#include <vector>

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
  Syscalls& table;

  ScopedSyscalls() : table(*new Syscalls(Syscalls::real())) { Syscalls::install(&table); }
  ~ScopedSyscalls() {
    Syscalls::install(nullptr);
    retire(&table);
  }
  ScopedSyscalls(const ScopedSyscalls&) = delete;
  ScopedSyscalls& operator=(const ScopedSyscalls&) = delete;

 private:
  // A thread that read the table just before it was put back (the log's
  // writer, say) may still be calling through it, so a table is never freed
  // while the test program runs; kept here, it is not reported as a leak.
  static void retire(Syscalls* table) {
    static std::mutex lock;
    static auto* retired = new std::vector<std::unique_ptr<Syscalls>>;
    const std::lock_guard guard(lock);
    retired->emplace_back(table);
  }
};

}  // namespace halvora::test
