#include "app/views/kit/UiFieldChrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

QColor orangeAt(float alpha) {
  QColor color = Theme::orange;
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

UiFieldChrome::UiFieldChrome(QLineEdit* field, QWidget* parent) : QWidget(parent), field_(field) {
  field_->setParent(this);
  field_->setFrame(false);
  // The chrome paints the fill; the field itself stays see-through.
  QPalette palette = field_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(palette);
  field_->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(ringWidth + 12, ringWidth, ringWidth + 12, ringWidth);
  layout->addWidget(field_);
  setFixedHeight(fieldHeight + 2 * ringWidth);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

UiFieldChrome::Look UiFieldChrome::look(bool focused, bool hover) {
  if (focused) return {Theme::cardBg, orangeAt(0.5f), orangeAt(0.12f)};
  return {Theme::gray50, hover ? Theme::gray200 : Theme::gray100, orangeAt(0.0f)};
}

QRect UiFieldChrome::fieldRect() const { return rect().adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth); }

bool UiFieldChrome::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void UiFieldChrome::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void UiFieldChrome::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void UiFieldChrome::paintEvent(QPaintEvent*) {
  const Look colors = look(field_->hasFocus(), hover_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.ring);
  painter.drawRoundedRect(QRectF(rect()), 7, 7);
  const QRectF field = fieldRect();
  painter.setBrush(colors.fill);
  painter.drawRoundedRect(field, 4, 4);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
}

UiFieldChrome* uiField(QLineEdit* field, QWidget* parent) { return new UiFieldChrome(field, parent); }

}  // namespace halvora
