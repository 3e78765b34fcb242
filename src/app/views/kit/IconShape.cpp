#include "app/views/kit/IconShape.h"

#include <QTransform>
#include <algorithm>

#include "app/views/kit/PainterPathSink.h"
#include "app/views/kit/SVGPath.h"

namespace halvora::IconShape {

QPainterPath path(const LucideIcon::Elements& elements, const QRectF& rect) {
  QPainterPath outline;
  PainterPathSink sink(outline);
  for (const LucideIcon::El& element : elements) {
    if (const auto* p = std::get_if<LucideIcon::Path>(&element)) {
      SVGPath::append(p->d, sink);
    } else if (const auto* c = std::get_if<LucideIcon::Circle>(&element)) {
      outline.addEllipse(QRectF(c->cx - c->r, c->cy - c->r, 2 * c->r, 2 * c->r));
    } else if (const auto* r = std::get_if<LucideIcon::Rect>(&element)) {
      outline.addRoundedRect(QRectF(r->x, r->y, r->width, r->height), r->rx, r->rx);
    }
  }
  const double scale = std::min(rect.width(), rect.height()) / 24;
  return QTransform::fromTranslate(rect.x(), rect.y()).scale(scale, scale).map(outline);
}

}  // namespace halvora::IconShape
