#include "app/views/kit/LucideIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/views/kit/IconShape.h"
#include "support/ui/UiTest.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

struct Icon {
  const char* published;
  const LucideIcon::Elements& elements;
};

const std::vector<Icon>& icons() {
  static const std::vector<Icon> all = {
      {"settings", LucideIcon::settings()},
      {"minus", LucideIcon::minus()},
      {"maximize", LucideIcon::maximize()},
      {"x", LucideIcon::x()},
      {"circle-check", LucideIcon::circleCheck()},
      {"circle-alert", LucideIcon::circleAlert()},
      {"info", LucideIcon::info()},
      {"check", LucideIcon::check()},
      {"eye-off", LucideIcon::eyeOff()},
      {"eye", LucideIcon::eye()},
      {"search", LucideIcon::search()},
      {"pause", LucideIcon::pause()},
      {"play", LucideIcon::play()},
      {"archive", LucideIcon::archive()},
      {"rotate-ccw", LucideIcon::rotateCcw()},
      {"plus", LucideIcon::plus()},
      {"arrow-left", LucideIcon::arrowLeft()},
      {"chevron-left", LucideIcon::chevronLeft()},
      {"chevron-right", LucideIcon::chevronRight()},
      {"circle-check-big", LucideIcon::circleCheckBig()},
      {"wifi-off", LucideIcon::wifiOff()},
      {"chevron-down", LucideIcon::chevronDown()},
      {"ellipsis-vertical", LucideIcon::moreVertical()},
      {"archive-restore", LucideIcon::archiveRestore()},
      {"log-out", LucideIcon::logOut()},
      {"refresh-ccw", LucideIcon::refresh()},
      {"minimize", LucideIcon::collapse()},
      {"maximize-2", LucideIcon::expand()},
  };
  return all;
}

QImage blank(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage ours(const LucideIcon::Elements& elements, int size) {
  QImage image = blank(size);
  QPainter painter(&image);
  LucideIcon::paint(painter, elements, QPointF(0, 0), size, Qt::black);
  return image;
}

QImage oracle(const char* published, int size) {
  QSvgRenderer renderer((QString(HALVORA_RESOURCES_DIR) + "/icons/lucide/%1.svg").arg(published));
  EXPECT_TRUE(renderer.isValid()) << published;
  QImage image = blank(size);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return image;
}

// Pixels whose coverage differs by more than a quarter, against the pixels
// either image covers at all.
double mismatch(const QImage& a, const QImage& b) {
  int differing = 0, covered = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const int alphaA = qAlpha(a.pixel(x, y)), alphaB = qAlpha(b.pixel(x, y));
      if (alphaA > 0 || alphaB > 0) ++covered;
      if (std::abs(alphaA - alphaB) > 64) ++differing;
    }
  }
  return covered == 0 ? 0 : static_cast<double>(differing) / covered;
}

TEST(LucideIconTest, EveryIconMatchesTheSvgRendererAt24And48Pixels) {
  QImage sheet(28 * 52, 2 * 52 + 4, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter sheetPainter(&sheet);
  int column = 0;
  for (const Icon& icon : icons()) {
    for (int size : {24, 48}) {
      SCOPED_TRACE(std::string(icon.published) + " at " + std::to_string(size));
      const QImage drawn = ours(icon.elements, size);
      EXPECT_LT(mismatch(drawn, oracle(icon.published, size)), 0.05);
      sheetPainter.drawImage(column * 52 + 2, size == 24 ? 2 : 54, drawn);
    }
    ++column;
  }
  test::savePng(sheet, "icons.png");
}

TEST(LucideIconTest, AnEmptyListTakesItsSquareAndPaintsNothing) {
  LucideIcon icon({}, 20);
  EXPECT_EQ(icon.sizeHint(), QSize(20, 20));
  EXPECT_EQ(icon.size(), QSize(20, 20));
  const QImage image = icon.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

TEST(LucideIconTest, ShapeScalesByTheShorterSideFromTheTopLeft) {
  // maximize reaches from 3 to 21 in its box.
  const QRectF bounds = IconShape::path(LucideIcon::maximize(), QRectF(0, 0, 40, 20)).boundingRect();
  EXPECT_NEAR(bounds.left(), 3 * 20.0 / 24, 1e-9);
  EXPECT_NEAR(bounds.top(), 3 * 20.0 / 24, 1e-9);
  EXPECT_NEAR(bounds.right(), 21 * 20.0 / 24, 1e-9);
  EXPECT_NEAR(bounds.bottom(), 21 * 20.0 / 24, 1e-9);
  const QRectF moved = IconShape::path(LucideIcon::maximize(), QRectF(10, 5, 48, 48)).boundingRect();
  EXPECT_NEAR(moved.left(), 10 + 6, 1e-9);
  EXPECT_NEAR(moved.top(), 5 + 6, 1e-9);
}

TEST(LucideIconTest, EachPathStringStartsFromTheOrigin) {
  // x's second stroke is "m6 6 12 12": relative to (0, 0), not to where the
  // first stroke ended (6, 18).
  const QPainterPath path = IconShape::path(LucideIcon::x(), QRectF(0, 0, 24, 24));
  std::vector<QPointF> moves;
  for (int i = 0; i < path.elementCount(); ++i)
    if (path.elementAt(i).isMoveTo()) moves.push_back(path.elementAt(i));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], QPointF(18, 6));
  EXPECT_EQ(moves[1], QPointF(6, 6));
}

TEST(LucideIconTest, TheInfoDotIsARoundCappedStrokeAsWideAsTheLine) {
  const QImage image = ours(LucideIcon::info(), 16);
  test::savePng(image, "info-16.png");
  // The dot at box (12, 8) is (8, 5.33) at 16 px, 16/12 px across.
  EXPECT_GT(qAlpha(image.pixel(8, 5)), 96);
  EXPECT_EQ(qAlpha(image.pixel(8, 3)), 0);
  EXPECT_EQ(qAlpha(image.pixel(10, 5)), 0);
}

}  // namespace
}  // namespace halvora
