#include "platform/imaging/AreaScaler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace halvora::AreaScaler {
namespace {

// One source pixel's share of a target pixel.
struct Tap {
  int source;
  float weight;
};

// For each of `to` target pixels along one axis, the source pixels of the
// `from` it covers and their shares (summing to 1).
std::vector<std::vector<Tap>> taps(int from, int to) {
  const double ratio = static_cast<double>(from) / to;
  std::vector<std::vector<Tap>> all(static_cast<std::size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double begin = i * ratio;
    const double end = std::min<double>((i + 1) * ratio, from);
    for (int s = static_cast<int>(std::floor(begin)); s < end && s < from; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      if (covered > 0) all[static_cast<std::size_t>(i)].push_back({s, static_cast<float>(covered / ratio)});
    }
  }
  return all;
}

}  // namespace

Size fittedSize(int width, int height, int maxWidth) {
  const double s = std::min(static_cast<double>(maxWidth) / std::max(width, 1), 1.0);
  return {static_cast<int>(width * s), static_cast<int>(height * s)};
}

RgbImage fitToWidth(const RgbImage& image, int maxWidth) {
  const Size size = fittedSize(image.width, image.height, maxWidth);
  if (size.width == image.width && size.height == image.height) return image;
  return scale(image, size.width, size.height);
}

RgbImage scale(const RgbImage& image, int width, int height) {
  if (width < 1 || height < 1 || width > image.width || height > image.height)
    throw std::invalid_argument("AreaScaler: target size must lie within the source size");
  if (width == image.width && height == image.height) return image;

  // Across first, into floats, then down, rounding once at the end.
  const auto across = taps(image.width, width);
  std::vector<float> rows(static_cast<std::size_t>(width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.at(0, y);
    float* target = rows.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0;
      for (const Tap& tap : across[static_cast<std::size_t>(x)]) {
        const std::uint8_t* p = source + tap.source * 3;
        r += p[0] * tap.weight;
        g += p[1] * tap.weight;
        b += p[2] * tap.weight;
      }
      target[x * 3] = r;
      target[x * 3 + 1] = g;
      target[x * 3 + 2] = b;
    }
  }

  const auto down = taps(image.height, height);
  RgbImage out = RgbImage::blank(width, height);
  std::vector<float> sum(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const Tap& tap : down[static_cast<std::size_t>(y)]) {
      const float* row = rows.data() + static_cast<std::size_t>(tap.source) * width * 3;
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += row[i] * tap.weight;
    }
    std::uint8_t* target = out.at(0, y);
    for (std::size_t i = 0; i < sum.size(); ++i)
      target[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
  }
  return out;
}

}  // namespace halvora::AreaScaler
