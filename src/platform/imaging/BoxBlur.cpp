#include "platform/imaging/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace halvora::BoxBlur {
namespace {

// Samples are blurred with 7 extra bits, so the rounding of six passes does
// not add up to visible steps or lean the spread one way.
using Samples = std::vector<std::uint16_t>;
constexpr int extraBits = 7;

// Dividing by the box's size (odd) as a multiply by its reciprocal in 32.32
// fixed point, rounded up: a division per sample would cost more than the
// rest of the blur. For sums below 2^22 the reciprocal's excess moves no
// quotient across a rounding boundary, so the result is the division's.
struct Mean {
  std::uint64_t reciprocal;
  explicit Mean(int size) : reciprocal(((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(size) - 1) / size) {}
  std::uint16_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint16_t>((sum * reciprocal + (std::uint64_t{1} << 31)) >> 32);
  }
};

// One box of half-width `r` across every row of `in` (width × height pixels
// of three samples) into `out`: three running sums per row, the edge pixel
// repeated beyond either end.
void across(const Samples& in, Samples& out, int width, int height, int r) {
  const Mean mean(2 * r + 1);
  const auto clampX = [width](int x) { return std::clamp(x, 0, width - 1); };
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* row = in.data() + static_cast<std::size_t>(y) * width * 3;
    std::uint16_t* target = out.data() + static_cast<std::size_t>(y) * width * 3;
    std::uint32_t r0 = 0, g0 = 0, b0 = 0;
    for (int k = -r; k <= r; ++k) {
      const std::uint16_t* p = row + clampX(k) * 3;
      r0 += p[0];
      g0 += p[1];
      b0 += p[2];
    }
    const auto step = [&](int x, const std::uint16_t* entering, const std::uint16_t* leaving) {
      target[x * 3] = mean(r0);
      target[x * 3 + 1] = mean(g0);
      target[x * 3 + 2] = mean(b0);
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

// One box of half-width `r` down every column, keeping a running sum per
// column so the rows are read in order.
void down(const Samples& in, Samples& out, int width, int height, int r) {
  const Mean mean(2 * r + 1);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  const auto row = [&](int y) { return in.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * stride; };
  std::vector<std::uint32_t> sums(stride, 0);
  for (int k = -r; k <= r; ++k) {
    const std::uint16_t* source = row(k);
    for (std::size_t i = 0; i < stride; ++i) sums[i] += source[i];
  }
  for (int y = 0; y < height; ++y) {
    std::uint16_t* target = out.data() + static_cast<std::size_t>(y) * stride;
    const std::uint16_t* entering = row(y + r + 1);
    const std::uint16_t* leaving = row(y - r);
    for (std::size_t i = 0; i < stride; ++i) {
      target[i] = mean(sums[i]);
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
  Samples scratch(image.pixels.size());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(image.pixels[i] << extraBits);
  for (int width : widths) {
    const int r = (width - 1) / 2;
    if (r == 0) continue;
    across(samples, scratch, image.width, image.height, r);
    down(scratch, samples, image.width, image.height, r);
  }
  constexpr int half = 1 << (extraBits - 1);
  for (std::size_t i = 0; i < samples.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>((samples[i] + half) >> extraBits);
}

}  // namespace halvora::BoxBlur
