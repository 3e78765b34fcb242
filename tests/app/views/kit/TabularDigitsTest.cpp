#include "app/views/kit/TabularDigits.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

// The right-most column holding ink.
int inkRight(const QImage& image) {
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y)
      if (qAlpha(image.pixel(x, y)) > 0) return x;
  return -1;
}

TEST(TabularDigitsTest, TimesWithNarrowAndWideDigitsTakeTheSameWidth) {
  const QFont& font = AppFont::inter(14, AppFont::W::medium);
  // The proportional digits really differ in this face.
  ASSERT_LT(QFontMetricsF(font).horizontalAdvance("11:11:11"), QFontMetricsF(font).horizontalAdvance("88:88:88"));
  EXPECT_DOUBLE_EQ(tabularDigitsWidth(font, "11:11:11"), tabularDigitsWidth(font, "88:88:88"));

  // Drawn from the same left edge, the colons land in the same columns.
  QImage sheet(120, 44, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.setPen(Qt::black);
  paintTabularDigits(painter, font, QRectF(0, 0, 100, 22), Qt::AlignLeft | Qt::AlignVCenter, "11:11:");
  paintTabularDigits(painter, font, QRectF(0, 22, 100, 22), Qt::AlignLeft | Qt::AlignVCenter, "88:88:");
  painter.end();
  test::savePng(sheet, "tabular-digits.png");
  // The last colon is the right-most ink of each line.
  const auto lastColon = [&](int top) {
    QImage line = sheet.copy(0, top, 120, 22).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < line.width(); ++x)
      for (int y = 0; y < line.height(); ++y) line.setPixel(x, y, qGray(line.pixel(x, y)) < 128 ? qRgba(0, 0, 0, 255) : 0);
    return inkRight(line);
  };
  EXPECT_EQ(lastColon(0), lastColon(22));
}

}  // namespace
}  // namespace halvora
