#pragma once

#include <QFont>
#include <QRectF>
#include <functional>

#include "app/views/kit/AppFont.h"

class QPainter;

namespace halvora {

// Text at a size no QFont can hold. Qt 6.4 loads every font at a whole
// number of pixels (a point size is rounded on the way as well), so text at
// a fractional size is laid out in the nearest whole size and painted under
// a painter scaled by the ratio: FreeType then draws the glyphs at the exact
// size, and every length measured in the font is scaled the same way.
class ScaledFont {
 public:
  // The interface typeface at `size` device-independent pixels.
  ScaledFont(double size, AppFont::W weight);
  // `font`, of whole pixels, drawn `scale` times its size.
  ScaledFont(const QFont& font, double scale);

  // The font the text is laid out in; its measures times scale() are the
  // drawn ones.
  const QFont& font() const { return font_; }
  double scale() const { return scale_; }

  // Runs `paint` with the painter scaled about `rect`'s top-left corner,
  // handing it `rect` in the font's units; the painter is restored after.
  void paint(QPainter& painter, const QRectF& rect, const std::function<void(const QRectF&)>& paint) const;

 private:
  QFont font_;
  double scale_;
};

}  // namespace halvora
