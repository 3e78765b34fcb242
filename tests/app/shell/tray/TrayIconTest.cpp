#include "app/shell/tray/TrayIcon.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

TEST(TrayIconTest, BundleImagesAreEighteenSquareAndTheInactiveOneReadsOnLightAndDark) {
  for (const QIcon* icon : {&TrayIcon::active(), &TrayIcon::inactive()}) {
    ASSERT_FALSE(icon->isNull());
    EXPECT_TRUE(icon->availableSizes().contains(QSize(18, 18)));
  }
  const QImage inactive = TrayIcon::inactive().pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
  savePng(inactive, "tray-template-18.png");
  // Both a dark and a light opaque pixel: it shows on either panel colour.
  bool dark = false;
  bool light = false;
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 18; ++x) {
      const QColor pixel = inactive.pixelColor(x, y);
      if (pixel.alpha() < 200) continue;
      dark |= pixel.lightness() < 60;
      light |= pixel.lightness() > 200;
    }
  }
  EXPECT_TRUE(dark);
  EXPECT_TRUE(light);
}

TEST(TrayIconTest, MissingImageFallsBackToACheckBox) {
  const QIcon icon = TrayIcon::load("no-such-image");
  ASSERT_FALSE(icon.isNull());
  const QImage drawn = TrayIcon::drawnCheckBox().pixmap(18, 18).toImage();
  EXPECT_EQ(drawn.size(), QSize(18, 18));
  // The box's outline is drawn, its middle left clear but for the check.
  EXPECT_GT(drawn.pixelColor(2, 9).alpha(), 100);
  EXPECT_EQ(drawn.pixelColor(6, 5).alpha(), 0);
}

}  // namespace
}  // namespace halvora::test
