#pragma once

// Header-only: only the X11 tests include it (they link Xlib).
#include <X11/Xlib.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace halvora::test {

using Rgb = std::array<std::uint8_t, 3>;

// A known picture for capture tests: the screen in four quadrants of four
// colours, each with a one-pixel frame of its own colour's opposite, so
// both the placement and the colour conversion show in a capture.
struct ScreenPattern {
  int width;
  int height;

  static constexpr Rgb quadrants[4] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 210}, {240, 240, 240}};

  // The colour of the quadrant holding (x, y): top left, top right, bottom
  // left, bottom right.
  Rgb quadrantAt(int x, int y) const { return quadrants[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)]; }

  Rgb at(int x, int y) const {
    const int left = x >= width / 2 ? width / 2 : 0;
    const int top = y >= height / 2 ? height / 2 : 0;
    const bool frame = x == left || y == top || x == left + width / 2 - 1 || y == top + height / 2 - 1;
    Rgb colour = quadrantAt(x, y);
    if (frame)
      for (auto& c : colour) c = static_cast<std::uint8_t>(255 - c);
    return colour;
  }

  // Paints the pattern on the root window of `display`; false when the
  // server cannot be reached.
  bool paint(const std::string& display) const {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const int screen = DefaultScreen(dpy);
    const Visual* visual = DefaultVisual(dpy, screen);
    const auto pixel = [visual](Rgb c) {
      const auto place = [](unsigned long mask, std::uint8_t value) {
        return (static_cast<unsigned long>(value) << std::countr_zero(mask) >> (8 - std::popcount(mask))) & mask;
      };
      return place(visual->red_mask, c[0]) | place(visual->green_mask, c[1]) | place(visual->blue_mask, c[2]);
    };
    const Window root = RootWindow(dpy, screen);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    const int w = width / 2, h = height / 2;
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) * w, y = (q / 2) * h;
      Rgb frame = quadrants[q];
      for (auto& c : frame) c = static_cast<std::uint8_t>(255 - c);
      XSetForeground(dpy, gc, pixel(frame));
      XFillRectangle(dpy, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XSetForeground(dpy, gc, pixel(quadrants[q]));
      XFillRectangle(dpy, root, gc, x + 1, y + 1, static_cast<unsigned>(w - 2), static_cast<unsigned>(h - 2));
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
  }
};

}  // namespace halvora::test
