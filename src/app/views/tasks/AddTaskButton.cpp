#include "app/views/tasks/AddTaskButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/LucideIcon.h"

namespace halvora {

namespace {

constexpr double glyphSize = 18;
constexpr double spacing = 6;

}  // namespace

// The base paints only the chrome: its own label stays empty and this
// button paints the plus and the text.
AddTaskButton::AddTaskButton(QWidget* parent)
    : UiButton(QString(), UiButtonStyle{.weight = UiButtonStyle::Weight::neutral, .height = 40}, parent),
      label_(QStringLiteral("Add task")) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  rotation_.setDuration(250);
  rotation_.setEasingCurve(QEasingCurve::OutQuad);
  connect(&rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toDouble();
    update();
  });
}

void AddTaskButton::setOpen(bool open) {
  setPressedLook(open);
  if (open == open_) return;
  open_ = open;
  rotation_.stop();
  rotation_.setStartValue(angle_);
  rotation_.setEndValue(open ? 45.0 : 0.0);
  rotation_.start();
}

QSize AddTaskButton::sizeHint() const {
  const UiButtonBody look = body();
  const double width = look.sidePadding() * 2 + glyphSize + spacing + QFontMetricsF(look.font()).horizontalAdvance(label_);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(style().height)};
}

void AddTaskButton::paintEvent(QPaintEvent* event) {
  UiButton::paintEvent(event);
  const UiButtonBody look = body();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look.opacity());
  const QColor color = look.colors().label;
  const double textWidth = QFontMetricsF(look.font()).horizontalAdvance(label_);
  const double left = (width() - (glyphSize + spacing + textWidth)) / 2;
  const QPointF centre(left + glyphSize / 2, height() / 2.0);
  painter.save();
  painter.translate(centre);
  painter.rotate(angle_);
  LucideIcon::paint(painter, LucideIcon::plus(), QPointF(-glyphSize / 2, -glyphSize / 2), glyphSize, color);
  painter.restore();
  painter.setFont(look.font());
  painter.setPen(color);
  painter.drawText(QRectF(left + glyphSize + spacing, 0, textWidth + 1, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
}

}  // namespace halvora
