#include "app/views/window/HeaderButton.h"

#include <QPainter>

namespace halvora {

HeaderButton::HeaderButton(const LucideIcon::Elements& icon, const QString& help, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setToolTip(help);
  setFixedSize(24, 24);
  setFocusPolicy(Qt::NoFocus);
}

void HeaderButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(0.92);
  LucideIcon::paint(painter, icon_, QPointF(4, 4), 16, Qt::white);
}

}  // namespace halvora
