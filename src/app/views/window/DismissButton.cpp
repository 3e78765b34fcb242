#include "app/views/window/DismissButton.h"

#include <QPainter>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

DismissButton::DismissButton(QWidget* parent) : HoverButton(parent) {
  setFixedSize(24, 24);
  setToolTip(QStringLiteral("Dismiss"));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void DismissButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hover()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray100);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  LucideIcon::paint(painter, LucideIcon::x(), QPointF(5, 5), 14, hover() ? Theme::gray900 : Theme::gray400);
}

}  // namespace halvora
