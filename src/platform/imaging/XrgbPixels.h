#pragma once

#include <cstddef>
#include <cstdint>

namespace halvora {

// A picture in the 32-bit form X servers of today hand over, read where it
// lies: each pixel a little-endian word 0x..RRGGBB (blue first in memory,
// the top byte unused), rows `stride` bytes apart. Borrowed, not owned.
struct XrgbPixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
};

}  // namespace halvora
