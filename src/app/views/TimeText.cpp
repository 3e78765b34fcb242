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

void TimeText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QSize TimeText::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(tabularDigitsWidth(font(), text()))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize TimeText::minimumSizeHint() const { return sizeHint(); }

void TimeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color_);
  paintTabularDigits(painter, font(), rect(), alignment_, text());
}

}  // namespace halvora
