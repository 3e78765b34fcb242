#pragma once

#include <QPainterPath>
#include <QRectF>

#include "app/views/kit/LucideIcon.h"

namespace halvora::IconShape {

// The outline of an icon's elements scaled by min(width, height) / 24 and
// placed at the rectangle's top-left corner (not centred). Each path string
// is read on its own, starting from (0, 0).
QPainterPath path(const LucideIcon::Elements& elements, const QRectF& rect);

}  // namespace halvora::IconShape
