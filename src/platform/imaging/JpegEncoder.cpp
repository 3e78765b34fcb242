#include "platform/imaging/JpegEncoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace halvora {

std::optional<std::string> JpegEncoder::encode(const RgbImage& image, double quality) const {
  if (image.width < 1 || image.height < 1) return std::nullopt;
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  const int result = tjCompress2(handle, image.pixels.data(), image.width, image.width * 3, image.height, TJPF_RGB,
                                 &output, &size, TJSAMP_420, std::max(percent, 1), 0);
  std::optional<std::string> bytes;
  if (result == 0 && output && size > 0) bytes.emplace(reinterpret_cast<const char*>(output), size);
  tjFree(output);
  tjDestroy(handle);
  return bytes;
}

}  // namespace halvora
