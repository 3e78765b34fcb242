#include "app/views/kit/ScaledFont.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace halvora {

namespace {

double wholePixels(double size) { return std::max(1.0, std::round(size)); }

}  // namespace

ScaledFont::ScaledFont(double size, AppFont::W weight)
    : font_(AppFont::inter(wholePixels(size), weight)), scale_(size / wholePixels(size)) {}

ScaledFont::ScaledFont(const QFont& font, double scale) : font_(font), scale_(scale) {}

void ScaledFont::paint(QPainter& painter, const QRectF& rect,
                       const std::function<void(const QRectF&)>& paint) const {
  painter.save();
  painter.translate(rect.topLeft());
  painter.scale(scale_, scale_);
  painter.setFont(font_);
  paint(QRectF(0, 0, rect.width() / scale_, rect.height() / scale_));
  painter.restore();
}

}  // namespace halvora
