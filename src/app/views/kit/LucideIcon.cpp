#include "app/views/kit/LucideIcon.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/views/kit/IconShape.h"

namespace halvora {

LucideIcon::LucideIcon(Elements elements, double size, QWidget* parent)
    : QWidget(parent), elements_(std::move(elements)), size_(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

void LucideIcon::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize LucideIcon::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void LucideIcon::paint(QPainter& painter, const Elements& elements, QPointF topLeft, double size, const QColor& color,
                       double minimumStroke) {
  if (elements.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, std::max(size * 2 / 24, minimumStroke), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(IconShape::path(elements, QRectF(topLeft, QSizeF(size, size))));
  painter.restore();
}

void LucideIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, elements_, QPointF((width() - size_) / 2, (height() - size_) / 2), size_, color_);
}

// The 28 element lists, generated from the published icon set.
#include "../resources/icons/LucideIconData.inc"

}  // namespace halvora
