#include "app/views/tasks/ArrowButton.h"

#include <QPainter>

#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"

namespace halvora {

ArrowButton::ArrowButton(const LucideIcon::Elements& icon, QWidget* parent) : HoverButton(parent), icon_(icon) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QRectF ArrowButton::circle() const { return {margin, margin, diameter, diameter}; }

bool ArrowButton::hitButton(const QPoint& pos) const {
  const QPointF offset = QPointF(pos) - circle().center();
  return offset.x() * offset.x() + offset.y() * offset.y() <= diameter * diameter / 4.0;
}

void ArrowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF round = circle();
  QColor shadow = Theme::gray900;
  shadow.setAlphaF(0.1f);
  ShadowPainter::paint(painter, round, diameter / 2.0, shadow, 1.5, QPointF(0, 1));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(round);
  QPen outline(hover() ? Theme::orange200 : Theme::gray200, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  painter.setPen(outline);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(round.adjusted(0.5, 0.5, -0.5, -0.5));
  constexpr double iconSize = 14;
  LucideIcon::paint(painter, icon_, round.center() - QPointF(iconSize / 2, iconSize / 2), iconSize,
                    hover() ? Theme::orange600 : Theme::gray500);
}

}  // namespace halvora
