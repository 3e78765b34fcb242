#include "app/views/tasks/PromptDismissButton.h"

#include <QPainter>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

PromptDismissButton::PromptDismissButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Dismiss"));
  setFixedSize(sizeHint());
}

void PromptDismissButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  LucideIcon::paint(painter, LucideIcon::x(), QPointF(2, 2), 14, Theme::orange800);
}

}  // namespace halvora
