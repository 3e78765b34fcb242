#pragma once

namespace halvora {

// A window's content size in device-independent pixels.
struct WindowSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

}  // namespace halvora
