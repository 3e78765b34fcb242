#pragma once

#include "platform/imaging/ImageEncoder.h"

namespace halvora {

// Lossy WebP through libwebp.
class WebpEncoder final : public ImageEncoder {
 public:
  std::optional<std::string> encode(const RgbImage& image, double quality) const override;
};

}  // namespace halvora
