#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvora {

// A picture as 8-bit red, green and blue samples, row after row with no
// padding: the form the capture hands over and the encoders take.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels{};  // width * height * 3 bytes

  static RgbImage blank(int width, int height) {
    return RgbImage{.width = width,
                    .height = height,
                    .pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  }

  // The first of the pixel's three samples.
  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }

  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

}  // namespace halvora
