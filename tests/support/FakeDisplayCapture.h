#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/x11/DisplayCapture.h"

namespace halvora::test {

// Scripted displays: each capture is a picture of the display's size in one
// colour. Tests switch access, failures and the display list; counters say
// what the service asked. Thread-safe.
class FakeDisplayCapture final : public DisplayCapture {
 public:
  bool hasAccess() override {
    ++accessChecks;
    return access;
  }
  void requestAccess() override { ++accessRequests; }

  std::vector<Area> displays() override {
    if (listFails) throw std::runtime_error("display list unavailable");
    std::lock_guard lock(mutex_);
    return areas_;
  }
  RgbImage capture(const Area& display) override {
    ++captures;
    if (captureFails) throw std::runtime_error("display vanished");
    RgbImage image = RgbImage::blank(display.width, display.height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
      image.pixels[i] = 200;
      image.pixels[i + 1] = 80;
      image.pixels[i + 2] = 20;
    }
    return image;
  }

  void setDisplays(std::vector<Area> areas) {
    std::lock_guard lock(mutex_);
    areas_ = std::move(areas);
  }

  std::atomic<bool> access{true};
  std::atomic<bool> listFails{false};
  std::atomic<bool> captureFails{false};
  std::atomic<int> accessChecks{0}, accessRequests{0}, captures{0};

 private:
  std::mutex mutex_;
  std::vector<Area> areas_{{0, 0, 64, 48}};
};

}  // namespace halvora::test
