#include "app/views/kit/ShadowPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace halvora {
namespace {

QImage paintShadow(QSize card, const QColor& color, int times = 1) {
  QImage canvas(card + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  for (int i = 0; i < times; ++i) {
    ShadowPainter::paint(painter, QRectF(QPointF(40, 40), QSizeF(card)), 12, color, 16, QPointF(0, 4));
  }
  return canvas;
}

TEST(ShadowPainterTest, RepaintsOfOneSizeAndLookBlurOnce) {
  const QColor shadow(15, 23, 42, 40);
  const int before = ShadowPainter::blurCount();
  paintShadow(QSize(320, 88), shadow, 100);
  EXPECT_EQ(ShadowPainter::blurCount(), before + 1);

  // Another size or another colour is another picture.
  paintShadow(QSize(321, 88), shadow);
  paintShadow(QSize(320, 88), QColor(0, 0, 0, 40));
  EXPECT_EQ(ShadowPainter::blurCount(), before + 3);
  paintShadow(QSize(320, 88), shadow, 10);
  EXPECT_EQ(ShadowPainter::blurCount(), before + 3);
}

TEST(ShadowPainterTest, TheShadowFadesOutwardsAndLeavesTheFarCornerClear) {
  const QImage canvas = paintShadow(QSize(200, 100), QColor(0, 0, 0, 128));
  const int inside = qAlpha(canvas.pixel(140, 94));
  const int edge = qAlpha(canvas.pixel(140, 144));  // the bottom edge, moved down by the offset
  const int beyond = qAlpha(canvas.pixel(140, 160));
  EXPECT_GT(inside, edge);
  EXPECT_GT(edge, beyond);
  EXPECT_LE(inside, 128);
  EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace halvora
