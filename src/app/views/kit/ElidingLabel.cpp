#include "app/views/kit/ElidingLabel.h"

#include <QFontMetricsF>
#include <QPainter>

namespace halvora {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

QString ElidingLabel::shownText() const {
  return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, contentsRect().width(), Qt::TextSingleLine);
}

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace halvora
