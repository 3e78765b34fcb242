#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "platform/imaging/BoxBlur.h"

namespace halvora {
namespace {

TEST(BoxBlurTest, BoxWidthsMatchTheGaussiansVariance) {
  for (double sigma : {1.0, 2.5, 10.0, 25.0}) {
    SCOPED_TRACE(sigma);
    const auto widths = BoxBlur::boxWidths(sigma);
    double variance = 0;
    for (int w : widths) {
      EXPECT_EQ(w % 2, 1);
      variance += (w * w - 1) / 12.0;
    }
    EXPECT_NEAR(variance, sigma * sigma, 0.2 * sigma * sigma + 1);
  }
  EXPECT_EQ(BoxBlur::boxWidths(0.25), (std::array<int, 3>{1, 1, 1}));
}

TEST(BoxBlurTest, OneWhitePixelSpreadsSymmetricallyAndKeepsItsLight) {
  RgbImage image = RgbImage::blank(41, 41);
  for (int c = 0; c < 3; ++c) image.at(20, 20)[c] = 255;
  const long before = std::accumulate(image.pixels.begin(), image.pixels.end(), 0L);
  BoxBlur::gaussian(image, 1.5);

  EXPECT_LT(image.at(20, 20)[0], 255);
  EXPECT_GT(image.at(22, 20)[0], 0);
  EXPECT_GT(image.at(21, 21)[0], 0);
  for (int d = 1; d <= 10; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(image.at(20 + d, 20)[0], image.at(20 - d, 20)[0]);
    EXPECT_EQ(image.at(20, 20 + d)[1], image.at(20, 20 - d)[1]);
    EXPECT_EQ(image.at(20 + d, 20)[2], image.at(20, 20 + d)[2]);
    EXPECT_LE(image.at(20 + d, 20)[0], image.at(20 + d - 1, 20)[0]);
  }
  const long after = std::accumulate(image.pixels.begin(), image.pixels.end(), 0L);
  EXPECT_NEAR(after, before, 3 * 25);  // rounding of the faint ring
}

TEST(BoxBlurTest, EdgesRepeatSoBordersAreNotDarkened) {
  RgbImage image = RgbImage::blank(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      image.at(x, y)[0] = 200;
      image.at(x, y)[1] = 120;
      image.at(x, y)[2] = 40;
    }
  const RgbImage uniform = image;
  BoxBlur::gaussian(image, 25);  // boxes wider than the picture
  EXPECT_EQ(image, uniform);
}

// Three boxes across and down in doubles, the edge pixel repeated: what the
// blur approximates to within its rounding.
std::vector<double> boxesByDefinition(const RgbImage& image, const std::array<int, 3>& widths) {
  const int w = image.width, h = image.height;
  std::vector<double> v(image.pixels.begin(), image.pixels.end()), next(v.size());
  const auto at = [&](int x, int y, int c) { return (static_cast<std::size_t>(y) * w + x) * 3 + c; };
  for (const bool acrossRows : {true, false})
    for (const int width : widths) {
      const int r = width / 2;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = -r; k <= r; ++k)
              sum += acrossRows ? v[at(std::clamp(x + k, 0, w - 1), y, c)] : v[at(x, std::clamp(y + k, 0, h - 1), c)];
            next[at(x, y, c)] = sum / width;
          }
      v.swap(next);
    }
  return v;
}

// A picture neither square nor uniform, each channel its own, so rows and
// columns mixed up or an edge repeated wrongly shows.
TEST(BoxBlurTest, MatchesTheBoxesByDefinitionOnAnOblongPicture) {
  for (const double sigma : {1.5, 4.0, 12.0}) {
    SCOPED_TRACE(sigma);
    RgbImage image = RgbImage::blank(37, 19);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 37; ++x) {
        image.at(x, y)[0] = static_cast<std::uint8_t>(x * 7);
        image.at(x, y)[1] = static_cast<std::uint8_t>(y * 13);
        image.at(x, y)[2] = static_cast<std::uint8_t>((x * 31 + y * 57) % 256);
      }
    const std::vector<double> expected = boxesByDefinition(image, BoxBlur::boxWidths(sigma));
    BoxBlur::gaussian(image, sigma);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(image.pixels[i], expected[i], 0.6) << i;
  }
}

TEST(BoxBlurTest, NoBlurForSigmaZeroOrLess) {
  RgbImage image = RgbImage::blank(8, 8);
  image.at(3, 3)[0] = 255;
  const RgbImage original = image;
  BoxBlur::gaussian(image, 0);
  BoxBlur::gaussian(image, -4);
  EXPECT_EQ(image, original);
}

}  // namespace
}  // namespace halvora
