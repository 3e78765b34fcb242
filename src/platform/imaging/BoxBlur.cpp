#include "platform/imaging/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/imaging/VectorClones.h"

namespace halvora::BoxBlur {
namespace {

// Samples are blurred with 7 extra bits, so the rounding of six passes does
// not add up to visible steps or lean the spread one way.
using Sample = std::uint16_t;
constexpr int extraBits = 7;

// Storage every sample of which is written before it is read: no fill.
using Samples = std::unique_ptr<Sample[]>;

// One box of half-width `r` down every column of `in` (`rows` rows of
// `length` samples) into `out`, the edge row repeated beyond either end:
// a running sum per column, so whole rows are read and written in order and
// the loop runs as wide as the processor allows. Each sum is divided as a
// multiply by the reciprocal; `Sum` holds the sum of a whole box: 32 bits
// for boxes under 65,793 tall, which keeps the loop to 32-bit lanes.
template <class Sum>
HALVORA_VECTOR_CLONES void down(const Sample* in, Sample* out, std::size_t length, int rows, int r) {
  const auto row = [&](int y) { return in + static_cast<std::size_t>(std::clamp(y, 0, rows - 1)) * length; };
  std::vector<Sum> sums(length, 0);
  for (int k = -r; k <= r; ++k) {
    const Sample* source = row(k);
    for (std::size_t i = 0; i < length; ++i) sums[i] += source[i];
  }
  const auto width = static_cast<std::uint64_t>(2 * r + 1);
  const float inverse = 1.0f / static_cast<float>(width);
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + width - 1) / width;
  for (int y = 0; y < rows; ++y) {
    Sample* __restrict target = out + static_cast<std::size_t>(y) * length;
    const Sample* __restrict entering = row(y + r + 1);
    const Sample* __restrict leaving = row(y - r);
    Sum* __restrict sum = sums.data();
    for (std::size_t i = 0; i < length; ++i) {
      if constexpr (std::is_same_v<Sum, std::uint32_t>) {
        // Below 2^31, a float's 24 bits carry the quotient to a small
        // fraction of a unit.
        target[i] = static_cast<Sample>(static_cast<float>(static_cast<std::int32_t>(sum[i])) * inverse + 0.5f);
      } else {
        target[i] = static_cast<Sample>((sum[i] * reciprocal + (std::uint64_t{1} << 31)) >> 32);
      }
      sum[i] += entering[i];
      sum[i] -= leaving[i];
    }
  }
}

void box(const Sample* in, Sample* out, std::size_t length, int rows, int r) {
  if (static_cast<std::uint64_t>(2 * r + 1) * (0xffu << extraBits) <= INT32_MAX) {
    down<std::uint32_t>(in, out, length, rows, r);
  } else {
    down<std::uint64_t>(in, out, length, rows, r);
  }
}

// The picture of `rows` × `columns` pixels (three samples each) turned about
// its diagonal into `out`, pixel (x, y) to (y, x), each sample through
// `convert`; in tiles of a few rows, so the reads stay within a few cache
// lines of each other.
template <class From, class To, class Convert>
void transpose(const From* in, To* out, int rows, int columns, Convert convert) {
  constexpr int tile = 16;
  for (int y0 = 0; y0 < rows; y0 += tile) {
    const int y1 = std::min(rows, y0 + tile);
    for (int x = 0; x < columns; ++x) {
      To* target = out + (static_cast<std::size_t>(x) * rows + y0) * 3;
      const From* source = in + (static_cast<std::size_t>(y0) * columns + x) * 3;
      for (int y = y0; y < y1; ++y, target += 3, source += static_cast<std::size_t>(columns) * 3) {
        target[0] = convert(source[0]);
        target[1] = convert(source[1]);
        target[2] = convert(source[2]);
      }
    }
  }
}

// The picture's samples with the extra bits.
HALVORA_VECTOR_CLONES void widen(const std::uint8_t* __restrict pixels, Sample* __restrict samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<Sample>(pixels[i] << extraBits);
}

// A blurred sample rounded back to 8 bits.
std::uint8_t narrow(Sample sample) {
  constexpr int half = 1 << (extraBits - 1);
  return static_cast<std::uint8_t>((sample + half) >> extraBits);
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
  // The three boxes down first; then the boxes across run as boxes down
  // the picture turned about its diagonal (a running sum along a row would
  // be one long chain of adds), and turning it back rounds it to 8 bits.
  const std::size_t count = image.pixels.size();
  Samples samples(new Sample[count]);
  Samples scratch(new Sample[count]);
  const auto passes = [&](std::size_t length, int rows) {
    for (int width : widths) {
      const int r = (width - 1) / 2;
      if (r == 0) continue;
      box(samples.get(), scratch.get(), length, rows, r);
      std::swap(samples, scratch);
    }
  };
  widen(image.pixels.data(), samples.get(), count);
  passes(static_cast<std::size_t>(image.width) * 3, image.height);
  transpose(samples.get(), scratch.get(), image.height, image.width, [](Sample v) { return v; });
  std::swap(samples, scratch);
  passes(static_cast<std::size_t>(image.height) * 3, image.width);
  transpose(samples.get(), image.pixels.data(), image.width, image.height, narrow);
}

}  // namespace halvora::BoxBlur
