#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdlib>

#include "platform/imaging/WebpEncoder.h"

namespace halvora {
namespace {

RgbImage gradient(int width, int height) {
  RgbImage image = RgbImage::blank(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      image.at(x, y)[0] = static_cast<std::uint8_t>(x * 255 / width);
      image.at(x, y)[1] = static_cast<std::uint8_t>(y * 255 / height);
      image.at(x, y)[2] = 90;
    }
  return image;
}

TEST(WebpEncoderTest, EncodesAWebpFileThatDecodesAtItsSizeAndColours) {
  const RgbImage image = gradient(1920, 1080);
  const auto bytes = WebpEncoder().encode(image, 0.7);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 4), "RIFF");
  EXPECT_EQ(bytes->substr(8, 4), "WEBP");

  int width = 0, height = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  ASSERT_TRUE(WebPGetInfo(data, bytes->size(), &width, &height));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  std::uint8_t* decoded = WebPDecodeRGB(data, bytes->size(), &width, &height);
  ASSERT_NE(decoded, nullptr);
  for (auto [x, y] : {std::pair{100, 100}, {960, 540}, {1800, 1000}}) {
    const std::uint8_t* p = decoded + (y * width + x) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], image.at(x, y)[c], 8) << x << "," << y << " channel " << c;
  }
  WebPFree(decoded);
}

TEST(WebpEncoderTest, LowerQualityGivesFewerBytesAndEmptyPicturesNoFile) {
  const RgbImage image = gradient(640, 480);
  EXPECT_LT(WebpEncoder().encode(image, 0.2)->size(), WebpEncoder().encode(image, 0.95)->size());
  EXPECT_FALSE(WebpEncoder().encode(RgbImage{}, 0.7));
}

}  // namespace
}  // namespace halvora
