#include "app/views/status/BannerSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>

namespace halvora::BannerSymbol {
namespace {

// Shapes are laid out on a unit square; this maps them into the box.
struct Unit {
  QRectF box;
  QPointF at(double x, double y) const { return {box.left() + x * box.width(), box.top() + y * box.height()}; }
  double len(double v) const { return v * box.width(); }
  QRectF circle(double cx, double cy, double r) const {
    return QRectF(at(cx - r, cy - r), at(cx + r, cy + r));
  }
};

QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

QPainterPath ellipse(const QRectF& rect) {
  QPainterPath path;
  path.addEllipse(rect);
  return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  auto it = points.begin();
  path.moveTo(*it);
  for (++it; it != points.end(); ++it) path.lineTo(*it);
  return path;
}

// An upright exclamation mark centred on (cx, cy), `height` tall.
QPainterPath exclamation(const Unit& u, double cx, double cy, double height, double width) {
  const double top = cy - height / 2;
  QPainterPath bar = stroked(polyline({u.at(cx, top + width / 2), u.at(cx, top + height * 0.62)}), u.len(width));
  return bar.united(ellipse(u.circle(cx, top + height - width / 2, width * 0.62)));
}

QPainterPath clockHands(const Unit& u, double cx, double cy, double r, double width) {
  return stroked(polyline({u.at(cx, cy - r * 0.6), u.at(cx, cy), u.at(cx + r * 0.45, cy + r * 0.2)}), u.len(width));
}

QPainterPath shapePath(Shape shape, const Unit& u) {
  switch (shape) {
    case Shape::checkmarkCircleFill: {
      const QPainterPath check = polyline({u.at(0.29, 0.52), u.at(0.44, 0.67), u.at(0.72, 0.36)});
      return ellipse(u.circle(0.5, 0.5, 0.5)).subtracted(stroked(check, u.len(0.1)));
    }
    case Shape::exclamationTriangleFill: {
      QPainterPath triangle = polyline({u.at(0.5, 0.08), u.at(0.95, 0.88), u.at(0.05, 0.88)});
      triangle.closeSubpath();
      const QPainterPath rounded = triangle.united(stroked(triangle, u.len(0.12)));
      return rounded.subtracted(exclamation(u, 0.5, 0.6, 0.44, 0.1));
    }
    case Shape::clockBadgeExclamation: {
      const double cx = 0.44, cy = 0.56, r = 0.44;
      const QPainterPath badge = ellipse(u.circle(0.8, 0.2, 0.2));
      QPainterPath clock = ellipse(u.circle(cx, cy, r)).subtracted(clockHands(u, cx, cy, r, 0.09));
      clock = clock.subtracted(ellipse(u.circle(0.8, 0.2, 0.28)));
      return clock.united(badge.subtracted(exclamation(u, 0.8, 0.2, 0.26, 0.07)));
    }
    case Shape::clockArrowCirclepath: {
      // An arc of 300 degrees from the top, clockwise, with its head at the end.
      QPainterPath arc;
      const QRectF ring = u.circle(0.5, 0.5, 0.42);
      arc.arcMoveTo(ring, 60);
      arc.arcTo(ring, 60, 300);
      QPainterPath result = stroked(arc, u.len(0.08));
      const QPointF tip = arc.pointAtPercent(0.0);
      QPainterPath head = polyline({QPointF(tip.x() - u.len(0.16), tip.y() - u.len(0.02)), tip,
                                    QPointF(tip.x() + u.len(0.02), tip.y() - u.len(0.17))});
      result = result.united(stroked(head, u.len(0.08)));
      return result.united(clockHands(u, 0.5, 0.5, 0.3, 0.07));
    }
    case Shape::wifiSlash: {
      QPainterPath waves;
      for (const double r : {0.2, 0.4, 0.6}) {
        const QRectF ring = u.circle(0.5, 0.86, r);
        waves.arcMoveTo(ring, 45);
        waves.arcTo(ring, 45, 90);
      }
      QPainterPath result = stroked(waves, u.len(0.085)).united(ellipse(u.circle(0.5, 0.86, 0.065)));
      const QPainterPath slash = polyline({u.at(0.14, 0.06), u.at(0.86, 0.94)});
      return result.subtracted(stroked(slash, u.len(0.2))).united(stroked(slash, u.len(0.085)));
    }
    case Shape::xmark:
      return stroked(polyline({u.at(0.12, 0.12), u.at(0.88, 0.88)}), u.len(0.18))
          .united(stroked(polyline({u.at(0.88, 0.12), u.at(0.12, 0.88)}), u.len(0.18)));
  }
  return {};
}

}  // namespace

void paint(QPainter& painter, Shape shape, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shapePath(shape, Unit{box}), color);
  painter.restore();
}

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, double angle) {
  constexpr int spokes = 12;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center());
  const double r = box.width() / 2;
  QPen pen(color, r * 0.2, Qt::SolidLine, Qt::RoundCap);
  const int lead = static_cast<int>(std::floor(angle / (360.0 / spokes))) % spokes;
  for (int i = 0; i < spokes; ++i) {
    // The spoke at `lead` is brightest; the ones behind it fade.
    const int behind = (lead - i + spokes) % spokes;
    QColor spoke = color;
    spoke.setAlphaF(static_cast<float>(1.0 - 0.75 * behind / (spokes - 1)));
    pen.setColor(spoke);
    painter.setPen(pen);
    const double a = i * 2 * std::numbers::pi / spokes;
    const QPointF direction(std::sin(a), -std::cos(a));
    painter.drawLine(direction * r * 0.5, direction * r * 0.9);
  }
  painter.restore();
}

}  // namespace halvora::BannerSymbol
