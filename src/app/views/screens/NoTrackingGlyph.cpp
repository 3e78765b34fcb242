#include "app/views/screens/NoTrackingGlyph.h"

#include <QPainter>

namespace halvora {

namespace {

const QColor ringGrey = QColor::fromRgb(206, 206, 206);
const QColor handGrey = QColor::fromRgb(145, 145, 145);

QPen stroke(const QColor& color, double width, Qt::PenCapStyle cap) {
  QPen pen(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

NoTrackingGlyph::NoTrackingGlyph(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void NoTrackingGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const double w = width();
  const QPointF centre(w / 2, height() / 2.0);
  const double r = 0.39 * w;

  painter.setPen(stroke(ringGrey, 0.06 * w, Qt::FlatCap));
  painter.drawEllipse(centre, r, r);
  painter.setPen(stroke(handGrey, 0.05 * w, Qt::RoundCap));
  painter.drawLine(centre, centre + QPointF(0, -0.62 * r));
  painter.drawLine(centre, centre + QPointF(0.45 * r, 0));
  painter.setPen(stroke(handGrey, 0.06 * w, Qt::RoundCap));
  painter.drawLine(centre + QPointF(-0.78 * r, -0.78 * r), centre + QPointF(0.78 * r, 0.78 * r));
}

}  // namespace halvora
