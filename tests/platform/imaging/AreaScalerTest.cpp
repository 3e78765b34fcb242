#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/imaging/AreaScaler.h"

namespace halvora {
namespace {

struct FitCase {
  int width, height;
  AreaScaler::Size fitted;
};

TEST(AreaScalerTest, FitsDisplaysToAtMost1920PixelsCuttingTowardZero) {
  const FitCase cases[] = {
      {2560, 1440, {1920, 1080}},
      {3024, 1964, {1920, 1246}},  // 1246.98: cut, not rounded
      {1512, 982, {1512, 982}},    // narrower: never enlarged
      {1920, 1200, {1920, 1200}},
      {1, 1, {1, 1}},
      {0, 0, {0, 0}},              // no division by zero
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(AreaScaler::fittedSize(c.width, c.height, 1920), c.fitted);
  }
}

TEST(AreaScalerTest, EachTargetPixelIsTheMeanOfTheAreaItCovers) {
  // 4 × 1 → 2 × 1 averages pairs; 3 × 1 → 2 × 1 splits the middle pixel.
  RgbImage row = RgbImage::blank(4, 1);
  const std::uint8_t values[] = {0, 100, 200, 250};
  for (int x = 0; x < 4; ++x) row.at(x, 0)[0] = row.at(x, 0)[1] = row.at(x, 0)[2] = values[x];
  RgbImage halved = AreaScaler::scale(row, 2, 1);
  EXPECT_EQ(halved.at(0, 0)[0], 50);
  EXPECT_EQ(halved.at(1, 0)[2], 225);

  RgbImage three = RgbImage::blank(3, 1);
  three.at(0, 0)[0] = 0;
  three.at(1, 0)[0] = 90;
  three.at(2, 0)[0] = 180;
  RgbImage two = AreaScaler::scale(three, 2, 1);
  EXPECT_EQ(two.at(0, 0)[0], 30);   // (0 × 1 + 90 × 0.5) / 1.5
  EXPECT_EQ(two.at(1, 0)[0], 150);  // (90 × 0.5 + 180 × 1) / 1.5
}

TEST(AreaScalerTest, AUniformPictureStaysUniformAndAFittingOneIsCopiedUnchanged) {
  RgbImage grey = RgbImage::blank(2560, 1440);
  std::fill(grey.pixels.begin(), grey.pixels.end(), 77);
  const RgbImage fitted = AreaScaler::fitToWidth(grey, 1920);
  ASSERT_EQ(fitted.width, 1920);
  ASSERT_EQ(fitted.height, 1080);
  for (std::uint8_t sample : fitted.pixels) ASSERT_EQ(sample, 77);

  RgbImage small = RgbImage::blank(1512, 982);
  small.at(5, 5)[1] = 9;
  EXPECT_EQ(AreaScaler::fitToWidth(small, 1920), small);
}

// The server's 32-bit pixels (blue first, a byte unused, rows padded) scale
// to exactly what their RgbImage scales to, at every kind of ratio.
TEST(AreaScalerTest, ServerPixelsReadInPlaceScaleAsTheirRgbPicture) {
  constexpr int width = 36, height = 24;
  constexpr std::size_t stride = width * 4 + 8;
  std::vector<std::uint8_t> words(stride * height, 0xee);
  RgbImage picture = RgbImage::blank(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto value = static_cast<std::uint8_t>(x * 37 + y * 11 + c * 85 + (x * y) % 7);
        picture.at(x, y)[c] = value;
        words[y * stride + x * 4 + 2 - c] = value;
      }
  const XrgbPixels pixels{.data = words.data(), .width = width, .height = height, .stride = stride};
  const AreaScaler::Size sizes[] = {
      {36, 24},  // the same size: converted only
      {18, 12},  // halved
      {12, 8},   // a whole ratio of 3
      {12, 6},   // whole ratios differing by axis
      {27, 18},  // 4 : 3
      {35, 5},   // barely narrower, much shorter
  };
  for (const AreaScaler::Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(AreaScaler::scale(pixels, size.width, size.height), AreaScaler::scale(picture, size.width, size.height));
  }
  EXPECT_EQ(AreaScaler::fitToWidth(pixels, 18), AreaScaler::scale(picture, 18, 12));
  EXPECT_THROW(AreaScaler::scale(pixels, 37, 24), std::invalid_argument);
}

}  // namespace
}  // namespace halvora
