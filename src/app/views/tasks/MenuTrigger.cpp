#include "app/views/tasks/MenuTrigger.h"

#include <QPainter>

#include "app/views/kit/FrameTracker.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

MenuTrigger::MenuTrigger(QWidget* parent) : HoverButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(side, side);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("More actions"));
  new FrameTracker(this, box_);
}

void MenuTrigger::setMenuOpen(bool open) {
  if (open == menuOpen_) return;
  menuOpen_ = open;
  update();
}

void MenuTrigger::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool lit = active();
  if (lit) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray100);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }
  constexpr double iconSize = 16;
  LucideIcon::paint(painter, LucideIcon::moreVertical(), QPointF((side - iconSize) / 2, (side - iconSize) / 2),
                    iconSize, lit ? Theme::gray900 : Theme::gray400);
}

}  // namespace halvora
