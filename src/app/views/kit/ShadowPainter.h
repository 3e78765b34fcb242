#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

// Soft drop shadows under rounded cards, painted from a blurred mask that is
// made once per size and look and then reused, so a card that repaints every
// frame (a running countdown) does not blur again. Main thread only.
namespace halvora::ShadowPainter {

// Paints the shadow of the rounded rectangle `shape` (corner radius
// `cornerRadius`) in `color`, blurred by `radius` (about two standard
// deviations) and moved by `offset`. It reaches about `radius` beyond the
// shape, so the caller leaves that much room.
void paint(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color, double radius,
           QPointF offset);

// How many shadows have been blurred so far: a shadow repainted at the same
// size and look is drawn from the cache and does not count again.
int blurCount();

}  // namespace halvora::ShadowPainter
