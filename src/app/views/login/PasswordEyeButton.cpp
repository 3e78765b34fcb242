#include "app/views/login/PasswordEyeButton.h"

#include <QLineEdit>
#include <QPainter>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

PasswordEyeButton::PasswordEyeButton(const QLineEdit& field, QWidget* parent) : HoverButton(parent), field_(field) {
  setFixedSize(24, 24);
  setFocusPolicy(Qt::NoFocus);
  setToolTip(QStringLiteral("Show / hide password"));
  setCursor(Qt::PointingHandCursor);
}

void PasswordEyeButton::setShown(bool shown) {
  shown_ = shown;
  update();
}

QColor PasswordEyeButton::color() const { return field_.hasFocus() ? Theme::orange : Theme::neutral300; }

void PasswordEyeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  LucideIcon::paint(painter, shown_ ? LucideIcon::eyeOff() : LucideIcon::eye(), QPointF(0, 0), 24, color());
}

}  // namespace halvora
