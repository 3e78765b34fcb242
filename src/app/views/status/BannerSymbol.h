#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Painted stand-ins for the platform symbols the status banner shows, of
// the same size and colour: filled shapes have their marks cut out, so what
// lies beneath shows through as it does with the platform's symbols.
namespace halvora::BannerSymbol {

enum class Shape {
  clockBadgeExclamation,  // a filled clock with an exclamation badge
  clockArrowCirclepath,   // a clock inside a circular arrow
  wifiSlash,              // the wireless waves struck through
  checkmarkCircleFill,    // a filled circle with a check cut out
  exclamationTriangleFill,  // a filled triangle with an exclamation cut out
  xmark,                  // a bold cross
};

// Draws the shape into the square `box`.
void paint(QPainter& painter, Shape shape, const QRectF& box, const QColor& color);

// The small activity spinner: twelve spokes fading round the circle, the
// brightest at `angle` degrees clockwise from the top.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, double angle);

}  // namespace halvora::BannerSymbol
