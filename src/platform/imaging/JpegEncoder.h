#pragma once

#include "platform/imaging/ImageEncoder.h"

namespace halvora {

// Baseline JPEG (4:2:0) through libjpeg-turbo.
class JpegEncoder final : public ImageEncoder {
 public:
  std::optional<std::string> encode(const RgbImage& image, double quality) const override;
};

}  // namespace halvora
