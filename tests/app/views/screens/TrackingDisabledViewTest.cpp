#include "app/views/screens/TrackingDisabledView.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <cmath>

#include "app/views/screens/NoTrackingGlyph.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

int grey(const QImage& image, double x, double y) {
  const QColor c = image.pixelColor(static_cast<int>(x), static_cast<int>(y));
  return c.alpha() == 255 && c.red() == c.green() && c.green() == c.blue() ? c.red() : -1;
}

TEST(TrackingDisabledViewTest, SidebarAndPanelVariants) {
  struct Variant {
    bool fromSidebar;
    const char* title;
    int size;
    QSize window;
    const char* png;
  };
  for (const Variant& v : {Variant{true, "Tracking is Disabled", 34, {450, 560}, "tracking-disabled-sidebar.png"},
                           Variant{false, "Time Tracking is Disabled for You", 40, {720, 560},
                                   "tracking-disabled-panel.png"}}) {
    SCOPED_TRACE(v.title);
    QWidget host;
    test::fillBackground(host, Qt::white);
    host.resize(v.window);
    TrackingDisabledView view(v.fromSidebar, &host);
    view.resize(v.window);
    host.show();
    test::grabAndSave(host, v.png);
    EXPECT_EQ(view.title()->text(), v.title);
    EXPECT_EQ(QFontInfo(view.title()->font()).pixelSize(), v.size);
    EXPECT_EQ(view.title()->font().weight(), QFont::Bold);
    EXPECT_EQ(view.message()->text(),
              "Please contact to the owner of the organization to use Halvora to track your time");
    EXPECT_EQ(QFontInfo(view.message()->font()).pixelSize(), 14);
    for (const QLabel* label : {view.title(), view.message()}) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    }
    const NoTrackingGlyph* glyph = view.glyph();
    EXPECT_EQ(glyph->size(), QSize(150, 150));
    EXPECT_EQ(glyph->geometry().center().x(), v.window.width() / 2 - (v.window.width() % 2 ? 0 : 1));
    EXPECT_EQ(view.title()->y() - glyph->geometry().bottom() - 1, 16);
    EXPECT_EQ(view.message()->y() - view.title()->geometry().bottom() - 1, 16);
  }
}

TEST(TrackingDisabledViewTest, ANarrowSidebarWrapsTheTextsWithoutCuttingThem) {
  TrackingDisabledView view(true);
  view.resize(200, 700);
  view.show();
  for (QLabel* label : {view.title(), view.message()}) {
    const int lineHeight = QFontMetrics(label->font()).lineSpacing();
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->height(), 2 * lineHeight - 2);
    EXPECT_LE(label->width(), 200 - 32);
  }
}

TEST(TrackingDisabledViewTest, GlyphRingHandsAndSlash) {
  NoTrackingGlyph glyph;
  glyph.resize(150, 150);
  const QImage image = test::grabAndSave(glyph, "no-tracking-glyph.png");
  // Ring at radius 58.5, 9 wide: left and bottom of the circle.
  EXPECT_EQ(grey(image, 75 - 58.5, 75), 206);
  EXPECT_EQ(grey(image, 75, 75 + 58.5), 206);
  // The slash crosses the upper-left quarter; the long hand points up.
  EXPECT_EQ(grey(image, 75 - 30, 75 - 30), 145);
  EXPECT_EQ(grey(image, 75, 75 - 30), 145);
  EXPECT_EQ(grey(image, 75 + 20, 75), 145);
  // Clear inside away from the strokes and outside the ring.
  EXPECT_EQ(image.pixelColor(75 - 20, 75 + 25).alpha(), 0);
  EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);
  EXPECT_EQ(image.pixelColor(75, 75 + 70).alpha(), 0);
}

TEST(TrackingDisabledViewTest, AWideFrameKeepsTheRadiusAFractionOfTheWidth) {
  NoTrackingGlyph glyph;
  glyph.resize(300, 300);
  glyph.resize(300, 260);
  const QImage image = glyph.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const double r = 0.39 * 300;
  EXPECT_EQ(grey(image, 150 - r, 130), 206);
  EXPECT_EQ(grey(image, 150 + r, 130), 206);
  EXPECT_EQ(grey(image, 150, 130 - r), 206);
}

}  // namespace
}  // namespace halvora
