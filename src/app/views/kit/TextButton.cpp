#include "app/views/kit/TextButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace halvora {

TextButton::TextButton(const QString& text, const QFont& font, const QColor& color, bool underlineOnHover,
                       QWidget* parent)
    : HoverButton(parent), color_(color), underlineOnHover_(underlineOnHover) {
  setText(text);
  setFont(font);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize TextButton::minimumSizeHint() const { return sizeHint(); }

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont shown = font();
  shown.setUnderline(font().underline() || (underlineOnHover_ && hover()));
  painter.setFont(shown);
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace halvora
