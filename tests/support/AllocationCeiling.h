#pragma once

#include <cstddef>
#include <cstdint>

namespace halvora::test {

// While one lives, operator new refuses (std::bad_alloc, or nullptr for the
// nothrow forms) every request above `bytes` made on the thread that made
// it, as a machine short of memory refuses the large blocks first. Other
// threads allocate as usual. Linking a test that uses it replaces the
// executable's operator new and delete (plain and array, not the aligned
// forms) with ones over malloc and free.
class AllocationCeiling {
 public:
  explicit AllocationCeiling(std::size_t bytes);
  ~AllocationCeiling();
  AllocationCeiling(const AllocationCeiling&) = delete;
  AllocationCeiling& operator=(const AllocationCeiling&) = delete;

  // How many blocks the replaced operator new has handed out on the calling
  // thread so far, ceiling or not: what a benchmark reads around code that
  // must not allocate.
  static std::uint64_t blocksOnThisThread();

 private:
  std::size_t previous_;
};

}  // namespace halvora::test
