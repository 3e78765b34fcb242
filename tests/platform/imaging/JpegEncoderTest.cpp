#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <vector>

#include "platform/imaging/JpegEncoder.h"

namespace halvora {
namespace {

TEST(JpegEncoderTest, EncodesAJpegFileThatDecodesAtItsSizeAndColours) {
  RgbImage image = RgbImage::blank(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      image.at(x, y)[0] = x < 160 ? 220 : 30;
      image.at(x, y)[1] = 100;
      image.at(x, y)[2] = y < 100 ? 40 : 180;
    }
  const auto bytes = JpegEncoder().encode(image, 0.7);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 0xD8);

  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  ASSERT_EQ(tjDecompressHeader3(handle, data, bytes->size(), &width, &height, &subsampling, &colourspace), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  ASSERT_EQ(tjDecompress2(handle, data, bytes->size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  for (auto [x, y] : {std::pair{40, 40}, {280, 40}, {40, 160}, {280, 160}}) {
    const unsigned char* p = rgb.data() + (y * width + x) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], image.at(x, y)[c], 6) << x << "," << y << " channel " << c;
  }
}

TEST(JpegEncoderTest, AnEmptyPictureGivesNoFile) { EXPECT_FALSE(JpegEncoder().encode(RgbImage{}, 0.7)); }

}  // namespace
}  // namespace halvora
