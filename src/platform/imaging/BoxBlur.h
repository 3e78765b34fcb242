#pragma once

#include <array>

#include "platform/imaging/RgbImage.h"

// A Gaussian blur approximated by three successive box blurs, each run
// across and then down. Pixels beyond the picture's edge repeat the edge
// pixel, so a uniform border keeps its colour, and the result has the
// picture's own size. Cost per pixel is independent of the strength.
namespace halvora::BoxBlur {

// The widths (odd, in pixels) of the three boxes whose succession comes
// closest to a Gaussian of standard deviation `sigma`; all 1 (no blur) for a
// sigma too small to move a pixel.
std::array<int, 3> boxWidths(double sigma);

// Blurs in place with standard deviation `sigma` in pixels; nothing happens
// for a sigma of 0 or less.
void gaussian(RgbImage& image, double sigma);

}  // namespace halvora::BoxBlur
