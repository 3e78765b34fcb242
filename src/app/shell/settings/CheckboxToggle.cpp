#include "app/shell/settings/CheckboxToggle.h"

#include <QPainter>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

CheckboxToggle::CheckboxToggle(Published<bool>& isOn, std::function<void(bool)> onChange, QWidget* parent)
    : QAbstractButton(parent), isOn_(isOn), onChange_(std::move(onChange)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    isOn_.set(!isOn_());
    update();
    if (onChange_) onChange_(isOn_());
  });
}

void CheckboxToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square(1, 1, 18, 18);
  // A disabled box stands for a choice that cannot take effect: it shows
  // empty and grey whatever the stored value says.
  const bool on = isOn_() && isEnabled();
  const QColor colour = isEnabled() ? Theme::orange : Theme::neutral300;
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(square, 3, 3);
  }
  QPen outline(colour, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  outline.setMiterLimit(10);
  painter.setPen(outline);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(square, 3, 3);
  // At 12 px the icon's own ratio gives a 1-px line, a hairline at 1×.
  if (on) LucideIcon::paint(painter, LucideIcon::check(), square.center() - QPointF(6, 6), 12, Qt::white, 1.5);
}

}  // namespace halvora
