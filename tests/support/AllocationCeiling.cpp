#include "support/AllocationCeiling.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace halvora::test {
namespace {

constinit thread_local std::size_t ceiling = std::numeric_limits<std::size_t>::max();
constinit thread_local std::uint64_t blocks = 0;

void* allocate(std::size_t bytes) noexcept {
  if (bytes > ceiling) return nullptr;
  ++blocks;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateOrThrow(std::size_t bytes) {
  void* block = allocate(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

AllocationCeiling::AllocationCeiling(std::size_t bytes) : previous_(ceiling) { ceiling = bytes; }

AllocationCeiling::~AllocationCeiling() { ceiling = previous_; }

std::uint64_t AllocationCeiling::blocksOnThisThread() { return blocks; }

}  // namespace halvora::test

// Every form that pairs with the plain delete is replaced, so no block
// crosses from one allocator to the other.
void* operator new(std::size_t bytes) { return halvora::test::allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return halvora::test::allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return halvora::test::allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return halvora::test::allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
