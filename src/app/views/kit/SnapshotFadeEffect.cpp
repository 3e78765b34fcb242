#include "app/views/kit/SnapshotFadeEffect.h"

#include <QPainter>
#include <algorithm>

namespace halvora {

void SnapshotFadeEffect::setOpacity(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (qFuzzyCompare(opacity, opacity_)) return;
  opacity_ = opacity;
  update();
}

void SnapshotFadeEffect::draw(QPainter* painter) {
  if (qFuzzyIsNull(opacity_)) return;
  if (qFuzzyCompare(opacity_, 1.0)) {
    drawSource(painter);
    return;
  }
  if (snapshot_.isNull()) snapshot_ = sourcePixmap(Qt::LogicalCoordinates, &offset_, QGraphicsEffect::NoPad);
  painter->save();
  painter->setOpacity(opacity_);
  painter->drawPixmap(offset_, snapshot_);
  painter->restore();
}

void SnapshotFadeEffect::sourceChanged(ChangeFlags flags) {
  // Content updates (a running countdown bar) keep the picture: taking it
  // again is the cost this effect avoids. A new size needs a new one.
  if (flags & SourceBoundingRectChanged) snapshot_ = QPixmap();
}

}  // namespace halvora
