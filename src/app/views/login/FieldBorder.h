#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace halvora {

// The sign-in fields' frame: white inside a rounded rectangle of radius 8,
// outlined one pixel wide in Theme::orange while focused, else in `border`.
void paintFieldBorder(QPainter& painter, const QRectF& rect, bool focused, const QColor& border);

}  // namespace halvora
