#include "app/views/tasks/PromptButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double padding = 12;
constexpr int buttonHeight = 28;
constexpr double radius = 7;

const QFont& titleFont() { return AppFont::inter(13, AppFont::W::regular); }

}  // namespace

PromptButton::PromptButton(const QString& title, bool primary, std::function<void()> action, QWidget* parent)
    : HoverButton(parent), primary_(primary) {
  setText(title);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QColor PromptButton::fill() const {
  if (!primary_) return Qt::white;
  return hover() ? Theme::orange700 : Theme::orange600;
}

QSize PromptButton::sizeHint() const {
  const double width = padding + QFontMetricsF(titleFont()).horizontalAdvance(text()) + padding;
  return {static_cast<int>(std::ceil(width)), buttonHeight};
}

bool PromptButton::hitButton(const QPoint& pos) const {
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  return shape.contains(pos);
}

void PromptButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  painter.drawRoundedRect(bounds, radius, radius);
  painter.setPen(QPen(primary_ ? Theme::orange600 : Theme::orange200, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.setFont(titleFont());
  painter.setPen(primary_ ? QColor(Qt::white) : Theme::orange800);
  painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace halvora
