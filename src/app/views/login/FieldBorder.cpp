#include "app/views/login/FieldBorder.h"

#include <QPainter>

#include "app/views/kit/Theme.h"

namespace halvora {

void paintFieldBorder(QPainter& painter, const QRectF& rect, bool focused, const QColor& border) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::cardBg);
  painter.drawRoundedRect(rect, 8, 8);
  // Half a pixel in, so the one-pixel line covers whole pixels of the fill.
  painter.setPen(QPen(focused ? Theme::orange : border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
  painter.restore();
}

}  // namespace halvora
