#include "app/views/kit/ScaledFont.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <string>

#include "support/ui/UiTest.h"

namespace halvora {
namespace {

const QString sample = QStringLiteral("Quarterly client onboarding 12:34");

// `draw` paints one line of text into a white strip, black on white.
QImage strip(const std::function<void(QPainter&, const QRectF&)>& draw) {
  QImage image(520, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  draw(painter, QRectF(10, 0, 500, 40));
  return image;
}

QImage plain(const QFont& font) {
  return strip([&](QPainter& painter, const QRectF& rect) {
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, sample);
  });
}

int inkWidth(const QImage& image) { return test::inkBounds(image, image.rect(), Qt::white, Qt::black).width(); }

// Qt loads fonts at whole pixels only, so a 17.6 font drawn as it is comes
// out at 18: 2 % wider, out of line with text laid out for 17.6. Widths are
// compared with those of the same face at 20, a whole size drawn exactly.
TEST(ScaledFontTest, TextIsDrawnAndMeasuredAtItsOwnSize) {
  const struct {
    double size;
    AppFont::W weight;
  } cases[] = {
      {17.6, AppFont::W::regular},
      {17.6, AppFont::W::bold},
      {12.5, AppFont::W::medium},
      {14, AppFont::W::medium},
  };
  QImage sheet(520, 40 * static_cast<int>(std::size(cases)), QImage::Format_ARGB32);
  QPainter sheetPainter(&sheet);
  int line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " weight " + std::to_string(static_cast<int>(c.weight)));
    const ScaledFont font(c.size, c.weight);
    const QImage drawn = strip([&](QPainter& painter, const QRectF& rect) {
      font.paint(painter, rect, [&](const QRectF& box) {
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, sample);
      });
    });
    sheetPainter.drawImage(0, 40 * line++, drawn);

    const QFont& reference = AppFont::inter(20, c.weight);
    const double expected = inkWidth(plain(reference)) * c.size / 20;
    EXPECT_NEAR(inkWidth(drawn), expected, 2.0);
    EXPECT_NEAR(QFontMetricsF(font.font()).horizontalAdvance(sample) * font.scale(),
                QFontMetricsF(reference).horizontalAdvance(sample) * c.size / 20, expected * 0.005);

    const QImage whole = plain(AppFont::inter(std::round(c.size), c.weight));
    if (c.size == std::round(c.size)) {
      EXPECT_EQ(drawn, whole) << "a whole size draws as its plain font";
    } else {
      EXPECT_GT(std::abs(inkWidth(drawn) - inkWidth(whole)), 4) << "not the nearest whole size";
    }
  }
  sheetPainter.end();
  test::savePng(sheet, "scaled-font.png");
}

}  // namespace
}  // namespace halvora
