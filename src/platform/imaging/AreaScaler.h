#pragma once

#include "platform/imaging/RgbImage.h"
#include "platform/imaging/XrgbPixels.h"

// Shrinks pictures by area averaging: each target pixel is the mean of the
// source area it covers, partly covered source pixels counting by their
// share. Pictures are never enlarged.
namespace halvora::AreaScaler {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The size a width × height picture takes when it may be at most `maxWidth`
// wide: both sides times s = min(maxWidth / max(width, 1), 1), each cut
// toward zero (3024 × 1964 at 1920 gives 1920 × 1246).
Size fittedSize(int width, int height, int maxWidth);

// The picture at fittedSize(); the picture itself when it already fits.
RgbImage fitToWidth(RgbImage image, int maxWidth);

// The picture averaged down to `width` × `height`, each no larger than the
// source's and at least 1.
RgbImage scale(const RgbImage& image, int width, int height);

// The same for a picture still in the server's 32-bit form, read once
// without a full-size copy; at the source's own size, the picture converted
// to RgbImage.
RgbImage fitToWidth(const XrgbPixels& pixels, int maxWidth);
RgbImage scale(const XrgbPixels& pixels, int width, int height);

}  // namespace halvora::AreaScaler
