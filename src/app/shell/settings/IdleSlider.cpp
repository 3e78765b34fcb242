#include "app/shell/settings/IdleSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"

namespace halvora {
namespace {

constexpr double pinCentreY = 13;
constexpr double trackCentreY = 40;
constexpr double tickTop = 50;

// The pin: a 26 × 26 square rounded by 13 at three corners, sharp at the
// bottom-left one, centred on the origin.
QPainterPath pinShape() {
  const double r = 13;
  QPainterPath path;
  path.moveTo(-r, r);  // sharp bottom-left
  path.lineTo(-r, 0);
  path.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 180, -90);  // top-left
  path.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90, -90);   // top-right
  path.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 0, -90);    // bottom-right
  path.closeSubpath();
  return path;
}

}  // namespace

IdleSlider::IdleSlider(Published<std::int64_t>& value, std::function<void()> onCommit, int minV, int maxV,
                       QWidget* parent)
    : QWidget(parent), value_(value), onCommit_(std::move(onCommit)), minV_(minV), maxV_(maxV) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

double IdleSlider::fraction(std::int64_t value) const { return static_cast<double>(value - minV_) / (maxV_ - minV_); }

double IdleSlider::tickX(int value, double width) const { return 8 + (std::max(width, 1.0) - 16) * fraction(value); }

int IdleSlider::valueAt(double x, double width) const {
  double t = x / std::max(width, 1.0);
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  return minV_ + static_cast<int>(std::lround(t * (maxV_ - minV_)));
}

void IdleSlider::follow(double x) {
  const int picked = valueAt(x, width());
  if (picked != value_()) value_.set(picked);
  update();
}

void IdleSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  follow(event->position().x());
}

void IdleSlider::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) follow(event->position().x());
}

void IdleSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (onCommit_) onCommit_();
}

void IdleSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = std::max<double>(width(), 1);
  const std::int64_t value = value_();
  const double x = tickX(static_cast<int>(value), w);

  // Pin with the value, its sharp corner pointing down at the thumb.
  painter.save();
  painter.translate(x, pinCentreY);
  painter.rotate(-45);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::orange);
  painter.drawPath(pinShape());
  painter.restore();
  painter.setFont(AppFont::inter(11, AppFont::W::bold));
  painter.setPen(Qt::white);
  painter.drawText(QRectF(x - 13, pinCentreY - 13, 26, 26), Qt::AlignCenter, QString::number(value));

  // Track and its filled part.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::neutral200);
  painter.drawRoundedRect(QRectF(0, trackCentreY - 2, w, 4), 2, 2);
  const double filled = std::clamp(fraction(value), 0.0, 1.0) * w;
  if (filled > 0) {
    painter.setBrush(Theme::orange);
    painter.drawRoundedRect(QRectF(0, trackCentreY - 2, filled, 4), 2, 2);
  }

  // Thumb.
  const QRectF thumb(x - 8, trackCentreY - 8, 16, 16);
  ShadowPainter::paint(painter, thumb, 8, QColor(0, 0, 0, 51), 2, {0, 1});
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Theme::orange);
  painter.drawEllipse(thumb);

  // Ticks; only the ends carry a number.
  const QFont& label = AppFont::inter(11, AppFont::W::regular);
  painter.setFont(label);
  for (int i = minV_; i <= maxV_; ++i) {
    const double centre = tickX(i, w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::neutral300);
    painter.drawRect(QRectF(centre - 0.5, tickTop, 1, 5));
    if (i != minV_ && i != maxV_) continue;
    painter.setPen(Theme::neutral400);
    painter.drawText(QRectF(centre - 8, tickTop + 7, 16, 14), Qt::AlignHCenter | Qt::AlignTop, QString::number(i));
  }
}

}  // namespace halvora
