#pragma once

namespace halvora {

// A window's frame on the desktop in device-independent pixels.
struct WindowFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

}  // namespace halvora
