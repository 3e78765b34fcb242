#include "platform/imaging/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace halvora::BoxBlur {
namespace {

// Samples are blurred with 7 extra bits, so the rounding of six passes does
// not add up to visible steps or lean the spread one way.
using Samples = std::vector<std::uint16_t>;
constexpr int extraBits = 7;

// The across pass leaves its sums undivided; the down pass divides once by
// both boxes' sizes, as a multiply by the reciprocal (a division per sample
// would cost more than the rest of the blur). Either form below moves a
// quotient by at most one unit of the extra bits, and never a uniform
// area's.
using Sums = std::vector<std::uint32_t>;

// One box of half-width `r` across every row of `in` (width × height pixels
// of three samples) into `out`, as sums of the box: three running sums per
// row, the edge pixel repeated beyond either end.
void across(const Samples& in, Sums& out, int width, int height, int r) {
  const auto clampX = [width](int x) { return std::clamp(x, 0, width - 1); };
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* row = in.data() + static_cast<std::size_t>(y) * width * 3;
    std::uint32_t* target = out.data() + static_cast<std::size_t>(y) * width * 3;
    std::uint32_t r0 = 0, g0 = 0, b0 = 0;
    for (int k = -r; k <= r; ++k) {
      const std::uint16_t* p = row + clampX(k) * 3;
      r0 += p[0];
      g0 += p[1];
      b0 += p[2];
    }
    const auto step = [&](int x, const std::uint16_t* entering, const std::uint16_t* leaving) {
      target[x * 3] = r0;
      target[x * 3 + 1] = g0;
      target[x * 3 + 2] = b0;
      r0 += entering[0] - leaving[0];
      g0 += entering[1] - leaving[1];
      b0 += entering[2] - leaving[2];
    };
    // The edges, where the box reaches past either end, clamp; the middle
    // of the row needs no clamp.
    const int middleEnd = std::max(r, width - r - 1);
    int x = 0;
    for (; x < std::min(r, width); ++x) step(x, row + clampX(x + r + 1) * 3, row + clampX(x - r) * 3);
    for (; x < middleEnd; ++x) step(x, row + (x + r + 1) * 3, row + (x - r) * 3);
    for (; x < width; ++x) step(x, row + clampX(x + r + 1) * 3, row + clampX(x - r) * 3);
  }
}

// One box of half-width `r` down every column of the across pass's sums,
// keeping a running sum per column so the rows are read in order; each
// result divided by the area of both boxes, (2r + 1)^2. `Sum` holds the sum
// of a whole area: 32 bits for boxes under 362 wide, which keeps the loop
// to 32-bit lanes.
template <class Sum>
void down(const Sums& in, Samples& out, int width, int height, int r) {
  const std::uint64_t area = static_cast<std::uint64_t>(2 * r + 1) * (2 * r + 1);
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + area - 1) / area;
  const float inverse = 1.0f / static_cast<float>(area);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  const auto row = [&](int y) { return in.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * stride; };
  std::vector<Sum> sums(stride, 0);
  for (int k = -r; k <= r; ++k) {
    const std::uint32_t* source = row(k);
    for (std::size_t i = 0; i < stride; ++i) sums[i] += source[i];
  }
  for (int y = 0; y < height; ++y) {
    std::uint16_t* target = out.data() + static_cast<std::size_t>(y) * stride;
    const std::uint32_t* entering = row(y + r + 1);
    const std::uint32_t* leaving = row(y - r);
    for (std::size_t i = 0; i < stride; ++i) {
      if constexpr (std::is_same_v<Sum, std::uint32_t>) {
        // Below 2^31, a float's 24 bits carry the quotient to a small
        // fraction of a unit, and the loop runs four lanes wide.
        target[i] = static_cast<std::uint16_t>(static_cast<float>(static_cast<std::int32_t>(sums[i])) * inverse + 0.5f);
      } else {
        target[i] = static_cast<std::uint16_t>((sums[i] * reciprocal + (std::uint64_t{1} << 31)) >> 32);
      }
      sums[i] += entering[i];
      sums[i] -= leaving[i];
    }
  }
}

}  // namespace

std::array<int, 3> boxWidths(double sigma) {
  // Three boxes of widths wl or wl + 2 (odd) whose variances add up to the
  // Gaussian's: m boxes of the smaller width, the rest of the larger.
  constexpr int n = 3;
  int wl = static_cast<int>(std::floor(std::sqrt(12.0 * sigma * sigma / n + 1)));
  if (wl % 2 == 0) --wl;
  wl = std::max(wl, 1);
  const int wu = wl + 2;
  const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> widths{};
  for (int i = 0; i < n; ++i) widths[static_cast<std::size_t>(i)] = i < m ? wl : wu;
  return widths;
}

void gaussian(RgbImage& image, double sigma) {
  if (!(sigma > 0) || image.width < 1 || image.height < 1) return;
  const auto widths = boxWidths(sigma);
  if (widths == std::array<int, 3>{1, 1, 1}) return;
  Samples samples(image.pixels.size());
  Sums scratch(image.pixels.size());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(image.pixels[i] << extraBits);
  for (int width : widths) {
    const int r = (width - 1) / 2;
    if (r == 0) continue;
    across(samples, scratch, image.width, image.height, r);
    const std::uint64_t area = static_cast<std::uint64_t>(width) * width;
    if (area * (0xffu << extraBits) <= UINT32_MAX) {
      down<std::uint32_t>(scratch, samples, image.width, image.height, r);
    } else {
      down<std::uint64_t>(scratch, samples, image.width, image.height, r);
    }
  }
  constexpr int half = 1 << (extraBits - 1);
  for (std::size_t i = 0; i < samples.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>((samples[i] + half) >> extraBits);
}

}  // namespace halvora::BoxBlur
