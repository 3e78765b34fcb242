#pragma once

#include <optional>
#include <string>

#include "platform/imaging/RgbImage.h"

namespace halvora {

// Turns a picture into the bytes of an image file. Implementations are
// stateless and safe to use from several threads.
class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;

  // The file's bytes at `quality` (0 to 1, lossy); nothing when encoding
  // fails or yields no bytes.
  virtual std::optional<std::string> encode(const RgbImage& image, double quality) const = 0;
};

}  // namespace halvora
