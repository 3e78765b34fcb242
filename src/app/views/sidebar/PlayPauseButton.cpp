#include "app/views/sidebar/PlayPauseButton.h"

#include <QPainter>

#include "app/state/AppState.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {
namespace {

constexpr double glyphSize = 26;

}  // namespace

PlayPauseButton::PlayPauseButton(AppState& state, QWidget* parent) : QAbstractButton(parent), state_(state) {
  setFixedSize(side, side);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { state_.toggleTracking(); });
  refresh();
}

bool PlayPauseButton::enabledFor(const AppState& state) {
  if (state.isTracking()) return true;
  return state.trackingEnabled() && !state.suspended() && state.selectedProjectId().has_value();
}

void PlayPauseButton::refresh() {
  tracking_ = state_.isTracking();
  setEnabled(enabledFor(state_));
  update();
}

void PlayPauseButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor outline = Theme::orange;
  if (!tracking_) outline.setAlphaF(0.5f);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(tracking_ ? Theme::orange : Theme::orangeSoft);
  painter.drawRoundedRect(square, 4, 4);
  const QPointF corner((width() - glyphSize) / 2, (height() - glyphSize) / 2);
  LucideIcon::paint(painter, tracking_ ? LucideIcon::pause() : LucideIcon::play(), corner, glyphSize,
                    tracking_ ? QColor(Qt::white) : Theme::orange);
}

}  // namespace halvora
