#include "app/views/idle/IdleChoiceButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/views/kit/AppFont.h"

namespace halvora {

namespace {
constexpr double verticalPadding = 14;
constexpr double cornerRadius = 10;
}  // namespace

IdleChoiceButton::IdleChoiceButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  setText(text);
  setFont(AppFont::inter(15, AppFont::W::bold));
  setCursor(Qt::PointingHandCursor);
  // Only a click answers: a key pressed by someone coming back to the
  // keyboard must not end or keep the idle period by chance.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize IdleChoiceButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
          static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding))};
}

QSize IdleChoiceButton::minimumSizeHint() const { return sizeHint(); }

void IdleChoiceButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  const QRectF box = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(box, cornerRadius, cornerRadius);
  painter.fillPath(shape, look_.fill);
  if (look_.border) {
    // The 1-point line lies inside the button's edge.
    painter.setPen(QPen(*look_.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
  }
  painter.setPen(look_.text);
  painter.setFont(font());
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace halvora
