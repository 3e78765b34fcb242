#include "app/shell/minitimer/MiniTimerPlayButton.h"

#include <QPainter>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

MiniTimerPlayButton::MiniTimerPlayButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(32, 32);
  setTracking(false);
}

void MiniTimerPlayButton::setTracking(bool tracking) {
  tracking_ = tracking;
  setToolTip(tracking ? QStringLiteral("Pause tracking") : QStringLiteral("Start tracking"));
  update();
}

void MiniTimerPlayButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor stroke = Theme::orange;
  if (!tracking_) stroke.setAlphaF(0.5f);
  // The 1-pixel line sits inside the 32 × 32 frame.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(stroke, 1));
  painter.setBrush(tracking_ ? Theme::orange : Theme::orangeSoft);
  painter.drawRoundedRect(shape, 4, 4);
  LucideIcon::paint(painter, tracking_ ? LucideIcon::pause() : LucideIcon::play(), {8, 8}, 16,
                    tracking_ ? QColor(Qt::white) : Theme::orange);
}

}  // namespace halvora
