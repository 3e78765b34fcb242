#include "platform/imaging/AreaScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/imaging/VectorClones.h"

namespace halvora::AreaScaler {
namespace {

// Shares are whole numbers out of 4096 per axis, so a target pixel is an
// integer sum of at most 255 × 4096 × 4096, which fits 32 bits, rounded once.
constexpr int kShareBits = 12;
constexpr std::uint32_t kOne = 1u << kShareBits;

// Where a source pixel's samples lie: `step` bytes a pixel, red, green and
// blue at these byte offsets.
struct Rgb24 {
  static constexpr int step = 3, red = 0, green = 1, blue = 2;
};
struct Xrgb32 {
  static constexpr int step = 4, red = 2, green = 1, blue = 0;
};

// A source picture's rows, in one of the layouts above.
struct Rows {
  const std::uint8_t* data;
  int width;
  int height;
  std::size_t stride;
  const std::uint8_t* operator[](int y) const { return data + static_cast<std::size_t>(y) * stride; }
};

Rows rowsOf(const RgbImage& image) {
  return {image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width) * 3};
}
Rows rowsOf(const XrgbPixels& pixels) { return {pixels.data, pixels.width, pixels.height, pixels.stride}; }

// For each of `to` target pixels along one axis, the first of the `from`
// source pixels it covers and their shares, which sum to exactly kOne so a
// uniform area keeps its value. Shares of all targets lie in one array.
struct Taps {
  std::vector<int> first;            // per target
  std::vector<int> offset;           // per target, into share; one more at the end
  std::vector<std::uint32_t> share;  // kOne × covered / ratio
};

Taps taps(int from, int to) {
  const double ratio = static_cast<double>(from) / to;
  Taps all;
  all.first.reserve(static_cast<std::size_t>(to));
  all.offset.reserve(static_cast<std::size_t>(to) + 1);
  for (int i = 0; i < to; ++i) {
    const double begin = i * ratio;
    const double end = std::min<double>((i + 1) * ratio, from);
    all.first.push_back(static_cast<int>(std::floor(begin)));
    all.offset.push_back(static_cast<int>(all.share.size()));
    const std::size_t own = all.share.size();
    std::uint32_t given = 0;
    for (int s = all.first.back(); s < end && s < from; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      all.share.push_back(static_cast<std::uint32_t>(std::lround(covered / ratio * kOne)));
      given += all.share.back();
    }
    // The rounding's remainder (either way) goes to the largest share.
    *std::max_element(all.share.begin() + static_cast<std::ptrdiff_t>(own), all.share.end()) += kOne - given;
  }
  all.offset.push_back(static_cast<int>(all.share.size()));
  return all;
}

// Each pixel's samples in red, green, blue order, nothing averaged.
template <class Layout>
HALVORA_VECTOR_CLONES RgbImage copy(Rows source) {
  RgbImage out = RgbImage::blank(source.width, source.height);
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* __restrict from = source[y];
    std::uint8_t* __restrict target = out.at(0, y);
    for (int x = 0; x < source.width; ++x) {
      target[x * 3] = from[x * Layout::step + Layout::red];
      target[x * 3 + 1] = from[x * Layout::step + Layout::green];
      target[x * 3 + 2] = from[x * Layout::step + Layout::blue];
    }
  }
  return out;
}

// The most common ratio, 2 on both axes (a 3840-wide display to 1920): the
// rounded mean of each 2 × 2 block, straight from two source rows.
template <class Layout>
HALVORA_VECTOR_CLONES RgbImage halve(Rows source) {
  const int width = source.width / 2;
  const int height = source.height / 2;
  RgbImage out = RgbImage::blank(width, height);
  constexpr int s = Layout::step;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* __restrict a = source[2 * y];
    const std::uint8_t* __restrict b = source[2 * y + 1];
    std::uint8_t* __restrict target = out.at(0, y);
    const auto mean = [&](int x, int at) {
      return static_cast<std::uint8_t>((a[2 * x * s + at] + a[(2 * x + 1) * s + at] + b[2 * x * s + at] +
                                        b[(2 * x + 1) * s + at] + 2) >> 2);
    };
    for (int x = 0; x < width; ++x) {
      target[x * 3] = mean(x, Layout::red);
      target[x * 3 + 1] = mean(x, Layout::green);
      target[x * 3 + 2] = mean(x, Layout::blue);
    }
  }
  return out;
}

// Any other whole ratio on both axes: each target pixel is the plain mean of
// a kx × ky block, summed down into one row and then across, divided by one
// multiply and shift. Sums of up to 257 rows fit 16 bits, which halves the
// work of the rows' sums; taller blocks sum in 32.
template <class Layout, class Sum>
HALVORA_VECTOR_CLONES RgbImage scaleWhole(Rows source, int width, int height) {
  const int kx = source.width / width;
  const int ky = source.height / height;
  constexpr int shift = 24;
  const auto n = static_cast<std::uint32_t>(kx * ky);
  const std::uint32_t reciprocal = ((1u << shift) + n / 2) / n;
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * Layout::step;
  std::vector<Sum> sums(sourceRow);
  RgbImage out = RgbImage::blank(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* first = source[y * ky];
    for (std::size_t i = 0; i < sourceRow; ++i) sums[i] = first[i];
    for (int j = 1; j < ky; ++j) {
      const std::uint8_t* row = source[y * ky + j];
      for (std::size_t i = 0; i < sourceRow; ++i) sums[i] = static_cast<Sum>(sums[i] + row[i]);
    }
    std::uint8_t* target = out.at(0, y);
    const Sum* block = sums.data();
    for (int x = 0; x < width; ++x, target += 3) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int t = 0; t < kx; ++t, block += Layout::step) {
        r += block[Layout::red];
        g += block[Layout::green];
        b += block[Layout::blue];
      }
      constexpr std::uint32_t half = 1u << (shift - 1);
      target[0] = static_cast<std::uint8_t>((r * reciprocal + half) >> shift);
      target[1] = static_cast<std::uint8_t>((g * reciprocal + half) >> shift);
      target[2] = static_cast<std::uint8_t>((b * reciprocal + half) >> shift);
    }
  }
  return out;
}

// Any ratio: down first, a whole source row at a time into one row of sums
// (a plain multiply-add over the row), then across that row into the target
// row: nothing the size of the picture is allocated besides the result.
template <class Layout>
HALVORA_VECTOR_CLONES RgbImage scaleShared(Rows source, int width, int height) {
  const Taps down = taps(source.height, height);
  const Taps across = taps(source.width, width);
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * Layout::step;
  std::vector<std::uint32_t> sums(sourceRow);
  RgbImage out = RgbImage::blank(width, height);
  constexpr std::uint32_t half = 1u << (2 * kShareBits - 1);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int firstRow = down.first[static_cast<std::size_t>(y)];
    for (int t = down.offset[static_cast<std::size_t>(y)]; t < down.offset[static_cast<std::size_t>(y) + 1]; ++t) {
      const std::uint8_t* row = source[firstRow + (t - down.offset[static_cast<std::size_t>(y)])];
      const std::uint32_t share = down.share[static_cast<std::size_t>(t)];
      for (std::size_t i = 0; i < sourceRow; ++i) sums[i] += row[i] * share;
    }
    std::uint8_t* target = out.at(0, y);
    for (int x = 0; x < width; ++x, target += 3) {
      std::uint32_t r = half, g = half, b = half;
      const std::uint32_t* from =
          sums.data() + static_cast<std::size_t>(across.first[static_cast<std::size_t>(x)]) * Layout::step;
      for (int t = across.offset[static_cast<std::size_t>(x)]; t < across.offset[static_cast<std::size_t>(x) + 1];
           ++t, from += Layout::step) {
        const std::uint32_t share = across.share[static_cast<std::size_t>(t)];
        r += from[Layout::red] * share;
        g += from[Layout::green] * share;
        b += from[Layout::blue] * share;
      }
      target[0] = static_cast<std::uint8_t>(r >> (2 * kShareBits));
      target[1] = static_cast<std::uint8_t>(g >> (2 * kShareBits));
      target[2] = static_cast<std::uint8_t>(b >> (2 * kShareBits));
    }
  }
  return out;
}

void checkSize(int fromWidth, int fromHeight, int width, int height) {
  if (width < 1 || height < 1 || width > fromWidth || height > fromHeight)
    throw std::invalid_argument("AreaScaler: target size must lie within the source size");
}

template <class Layout>
RgbImage scaleRows(Rows source, int width, int height) {
  checkSize(source.width, source.height, width, height);
  if (width == source.width && height == source.height) return copy<Layout>(source);
  if (source.width == 2 * width && source.height == 2 * height) return halve<Layout>(source);
  if (source.width % width == 0 && source.height % height == 0) {
    return source.height / height <= 257 ? scaleWhole<Layout, std::uint16_t>(source, width, height)
                                         : scaleWhole<Layout, std::uint32_t>(source, width, height);
  }
  return scaleShared<Layout>(source, width, height);
}

}  // namespace

Size fittedSize(int width, int height, int maxWidth) {
  const double s = std::min(static_cast<double>(maxWidth) / std::max(width, 1), 1.0);
  return {static_cast<int>(width * s), static_cast<int>(height * s)};
}

RgbImage fitToWidth(RgbImage image, int maxWidth) {
  const Size size = fittedSize(image.width, image.height, maxWidth);
  if (size.width == image.width && size.height == image.height) return image;
  return scale(image, size.width, size.height);
}

RgbImage scale(const RgbImage& image, int width, int height) {
  checkSize(image.width, image.height, width, height);
  if (width == image.width && height == image.height) return image;
  return scaleRows<Rgb24>(rowsOf(image), width, height);
}

RgbImage fitToWidth(const XrgbPixels& pixels, int maxWidth) {
  const Size size = fittedSize(pixels.width, pixels.height, maxWidth);
  return scale(pixels, size.width, size.height);
}

RgbImage scale(const XrgbPixels& pixels, int width, int height) {
  return scaleRows<Xrgb32>(rowsOf(pixels), width, height);
}

}  // namespace halvora::AreaScaler
