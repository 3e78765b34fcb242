#include "app/views/kit/UiButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace halvora {

namespace {

QColor mix(const QColor& from, const QColor& to, double t) {
  const auto blend = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
  return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                          blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

QPainterPath shape(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, UiButtonBody::cornerRadius, UiButtonBody::cornerRadius);
  return path;
}

}  // namespace

UiButton::UiButton(const QString& text, UiButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(text);
  setUp();
}

UiButton::UiButton(LucideIcon::Elements icon, double iconSize, UiButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), icon_(std::move(icon)), iconSize_(iconSize) {
  setUp();
}

void UiButton::setUp() {
  setSizePolicy(style_.width ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
  hoverAnimation_.setDuration(150);
  hoverAnimation_.setEasingCurve(QEasingCurve::OutQuad);
  hoverAnimation_.setStartValue(0.0);
  hoverAnimation_.setEndValue(1.0);
  connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void UiButton::setPressedLook(bool pressed) {
  style_.pressed = pressed;
  update();
}

void UiButton::setIcon(LucideIcon::Elements icon) {
  icon_ = std::move(icon);
  update();
}

void UiButton::setIconRotation(double degrees) {
  iconRotation_ = degrees;
  update();
}

UiButtonBody UiButton::body() const {
  return UiButtonBody{.style = style_, .enabled = isEnabled(), .hover = hover_, .isPressed = isDown()};
}

QSize UiButton::sizeHint() const {
  const UiButtonBody look = body();
  double width = 0;
  if (style_.width) {
    width = *style_.width;
  } else {
    const double label = icon_ ? iconSize_ : QFontMetricsF(look.font()).horizontalAdvance(text());
    width = label + 2 * look.sidePadding();
  }
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::round(style_.height))};
}

QSize UiButton::minimumSizeHint() const { return sizeHint(); }

void UiButton::setHover(bool hover) {
  if (hover_ == hover) return;
  hover_ = hover;
  hoverAnimation_.stop();
  hoverAnimation_.setDirection(hover ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  hoverAnimation_.start();
  update();
}

void UiButton::enterEvent(QEnterEvent* event) {
  setHover(true);
  QAbstractButton::enterEvent(event);
}

void UiButton::leaveEvent(QEvent* event) {
  setHover(false);
  QAbstractButton::leaveEvent(event);
}

bool UiButton::hitButton(const QPoint& pos) const { return shape(QRectF(rect())).contains(pos); }

void UiButton::paintEvent(QPaintEvent*) {
  UiButtonBody look = body();
  // The hover fades over the animation; a press is shown at once.
  double t = hover_ ? 1.0 : 0.0;
  if (hoverAnimation_.state() == QAbstractAnimation::Running) t = hoverAnimation_.currentValue().toDouble();
  look.hover = false;
  const UiButtonBody::Colors idle = look.colors();
  look.hover = true;
  const UiButtonBody::Colors hovered = look.colors();
  const UiButtonBody::Colors colors{mix(idle.label, hovered.label, t), mix(idle.fill, hovered.fill, t),
                                    mix(idle.border, hovered.border, t)};

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look.opacity());
  const QRectF bounds = rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.fill);
  painter.drawPath(shape(bounds));
  if (colors.border.alpha() > 0) {
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
  }
  if (icon_) {
    if (iconRotation_ != 0) {
      painter.translate(bounds.center());
      painter.rotate(iconRotation_);
      painter.translate(-bounds.center());
    }
    LucideIcon::paint(painter, *icon_, bounds.center() - QPointF(iconSize_ / 2, iconSize_ / 2), iconSize_,
                      colors.label);
    return;
  }
  painter.setFont(look.font());
  painter.setPen(colors.label);
  const QRectF label = bounds.adjusted(look.sidePadding(), 0, -look.sidePadding(), 0);
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(look.font()).elidedText(text(), Qt::ElideRight, label.width()));
}

}  // namespace halvora
