#include "platform/imaging/WebpEncoder.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace halvora {

std::optional<std::string> WebpEncoder::encode(const RgbImage& image, double quality) const {
  if (image.width < 1 || image.height < 1 || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return std::nullopt;
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeRGB(image.pixels.data(), image.width, image.height, image.width * 3,
                                         static_cast<float>(std::clamp(quality, 0.0, 1.0) * 100), &output);
  std::optional<std::string> bytes;
  if (size > 0 && output) bytes.emplace(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

}  // namespace halvora
