// gtest before Xlib: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/imaging/AreaScaler.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/ScopedEnv.h"
#include "support/ScreenPattern.h"
#include "support/XvfbServer.h"

namespace halvora {
namespace {

using test::Rgb;

Rgb pixel(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}

// The server's one monitor, captured pixel for pixel through the visual's
// masks: every pixel of the pattern comes back exactly.
TEST(X11DisplayCaptureX11Test, CapturesTheWholeScreenPixelForPixel) {
  test::XvfbServer server(2560, 1440);
  ASSERT_TRUE(server.running());
  const test::ScreenPattern pattern{2560, 1440};
  ASSERT_TRUE(pattern.paint(server.display()));

  X11DisplayCapture capture({.displayName = server.display()});
  EXPECT_TRUE(capture.hasAccess());
  const auto displays = capture.displays();
  ASSERT_EQ(displays, (std::vector<DisplayCapture::Area>{{0, 0, 2560, 1440}}));
  const RgbImage image = capture.capture(displays[0]);
  ASSERT_EQ(image.width, 2560);
  ASSERT_EQ(image.height, 1440);
  int wrong = 0;
  for (int y = 0; y < 1440; ++y)
    for (int x = 0; x < 2560; ++x) wrong += pixel(image, x, y) != pattern.at(x, y);
  EXPECT_EQ(wrong, 0);

  // Scaled straight from the server's pixels, the same picture as the
  // capture scaled: a fractional ratio, halves, a whole ratio, none.
  for (const int maxWidth : {1920, 1280, 640, 2560}) {
    SCOPED_TRACE(maxWidth);
    EXPECT_EQ(capture.captureFitted(displays[0], maxWidth), AreaScaler::fitToWidth(image, maxWidth));
  }
}

TEST(X11DisplayCaptureX11Test, InjectedMonitorsAreCapturedAsAreasAndAnAreaOffScreenFails) {
  test::XvfbServer server(1280, 800);
  ASSERT_TRUE(server.running());
  const test::ScreenPattern pattern{1280, 800};
  ASSERT_TRUE(pattern.paint(server.display()));
  const std::vector<DisplayCapture::Area> monitors = {{640, 0, 640, 800}, {0, 400, 640, 400}};
  X11DisplayCapture capture({.displayName = server.display(), .monitors = monitors});

  ASSERT_EQ(capture.displays(), monitors);
  const RgbImage right = capture.capture(monitors[0]);
  EXPECT_EQ(right.width, 640);
  EXPECT_EQ(pixel(right, 0, 0), pattern.at(640, 0));
  EXPECT_EQ(pixel(right, 300, 200), test::ScreenPattern::quadrants[1]);
  EXPECT_EQ(pixel(right, 300, 600), test::ScreenPattern::quadrants[3]);
  EXPECT_EQ(pixel(capture.capture(monitors[1]), 300, 200), test::ScreenPattern::quadrants[2]);

  EXPECT_THROW(capture.capture({1000, 600, 640, 400}), std::runtime_error);
  // The connection survives the refused request.
  EXPECT_EQ(pixel(capture.capture(monitors[1]), 1, 1), test::ScreenPattern::quadrants[2]);
}

TEST(X11DisplayCaptureX11Test, NoAccessInAWaylandSessionOrWithoutAServer) {
  test::XvfbServer server(320, 200);
  ASSERT_TRUE(server.running());
  {
    test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
    X11DisplayCapture capture({.displayName = server.display()});
    EXPECT_FALSE(capture.hasAccess());
    EXPECT_THROW(capture.displays(), std::runtime_error);
  }
  X11DisplayCapture nowhere({.displayName = ":999"});
  EXPECT_FALSE(nowhere.hasAccess());
}

}  // namespace
}  // namespace halvora
