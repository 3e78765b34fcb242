#include "app/views/TimeText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/TabularDigits.h"

namespace halvora {

TimeText::TimeText(QWidget* parent) : QWidget(parent) {}

void TimeText::setColor(const QColor& color) {
  color_ = color;
  update();
}

void TimeText::setScaledFont(const ScaledFont& font) {
  scale_ = font.scale();
  setFont(font.font());
  updateGeometry();
  update();
}

void TimeText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QSize TimeText::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(tabularDigitsWidth(font(), text()) * scale_)),
          static_cast<int>(std::ceil(metrics.height() * scale_))};
}

QSize TimeText::minimumSizeHint() const { return sizeHint(); }

void TimeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color_);
  ScaledFont(font(), scale_).paint(painter, rect(), [&](const QRectF& box) {
    paintTabularDigits(painter, font(), box, alignment_, text());
  });
}

}  // namespace halvora
