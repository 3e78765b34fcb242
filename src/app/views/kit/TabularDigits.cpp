#include "app/views/kit/TabularDigits.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace halvora {

namespace {

double digitCell(const QFontMetricsF& metrics) {
  double widest = 0;
  for (char16_t digit = u'0'; digit <= u'9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
  return widest;
}

}  // namespace

double tabularDigitsWidth(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  const double cell = digitCell(metrics);
  double width = 0;
  for (QChar c : text) width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
  return width;
}

void paintTabularDigits(QPainter& painter, const QFont& font, const QRectF& rect, Qt::Alignment alignment,
                        const QString& text) {
  const QFontMetricsF metrics(font);
  const double cell = digitCell(metrics);
  const double width = tabularDigitsWidth(font, text);
  double x = rect.left();
  if (alignment & Qt::AlignRight) x = rect.right() - width;
  if (alignment & Qt::AlignHCenter) x = rect.center().x() - width / 2;
  double baseline = rect.top() + metrics.ascent();
  if (alignment & Qt::AlignBottom) baseline = rect.bottom() - metrics.descent();
  if (alignment & Qt::AlignVCenter) baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
  painter.save();
  painter.setFont(font);
  for (QChar c : text) {
    const double advance = metrics.horizontalAdvance(c);
    const double slot = c.isDigit() ? cell : advance;
    painter.drawText(QPointF(x + (slot - advance) / 2, baseline), QString(c));
    x += slot;
  }
  painter.restore();
}

}  // namespace halvora
