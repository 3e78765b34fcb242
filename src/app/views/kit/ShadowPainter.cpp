#include "app/views/kit/ShadowPainter.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/imaging/BoxBlur.h"

namespace halvora::ShadowPainter {

namespace {

using Key = std::tuple<int, int, double, QRgb, double>;

int blurs = 0;

// The blurred shadow of a shape of `size`, with `pad` pixels of room on
// every side.
QImage makeShadow(QSize size, double cornerRadius, const QColor& color, double radius, int pad) {
  const QSize full = size + QSize(2 * pad, 2 * pad);
  QImage mask(full, QImage::Format_RGB888);
  mask.fill(Qt::black);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(QPointF(pad, pad), QSizeF(size)), cornerRadius, cornerRadius);
  }
  RgbImage blurred = RgbImage::blank(full.width(), full.height());
  for (int y = 0; y < full.height(); ++y) {
    const uchar* row = mask.constScanLine(y);
    std::copy(row, row + full.width() * 3, blurred.at(0, y));
  }
  BoxBlur::gaussian(blurred, radius / 2);
  ++blurs;
  QImage shadow(full, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < full.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < full.width(); ++x) {
      const double alpha = color.alphaF() * blurred.at(x, y)[0] / 255.0;
      out[x] = qRgba(static_cast<int>(std::lround(color.red() * alpha)), static_cast<int>(std::lround(color.green() * alpha)),
                     static_cast<int>(std::lround(color.blue() * alpha)), static_cast<int>(std::lround(255 * alpha)));
    }
  }
  return shadow;
}

}  // namespace

void paint(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color, double radius,
           QPointF offset) {
  static auto* cache = new std::map<Key, QImage>;
  const QSize size(static_cast<int>(std::ceil(shape.width())), static_cast<int>(std::ceil(shape.height())));
  if (size.isEmpty()) return;
  const int pad = static_cast<int>(std::ceil(radius * 1.5)) + 1;
  const Key key{size.width(), size.height(), cornerRadius, color.rgba(), radius};
  auto found = cache->find(key);
  if (found == cache->end()) {
    // Sizes change rarely (a window resize); a full cache starts over.
    if (cache->size() >= 64) cache->clear();
    found = cache->emplace(key, makeShadow(size, cornerRadius, color, radius, pad)).first;
  }
  painter.drawImage(shape.topLeft() + offset - QPointF(pad, pad), found->second);
}

int blurCount() { return blurs; }

}  // namespace halvora::ShadowPainter
