#include "app/views/sidebar/WorkingBadge.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double padding = 12;
constexpr int badgeHeight = 18;
const QString label = QStringLiteral("WORKING");

QFont labelFont() {
  QFont font = AppFont::inter(10, AppFont::W::semibold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  return font;
}

QColor withAlpha(QColor color, float alpha) {
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

WorkingBadge::WorkingBadge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

QSize WorkingBadge::sizeHint() const {
  return {static_cast<int>(std::ceil(2 * padding + QFontMetricsF(labelFont()).horizontalAdvance(label))), badgeHeight};
}

void WorkingBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  const double radius = bounds.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);

  QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
  fill.setColorAt(0, Theme::badgeOrange);
  fill.setColorAt(1, withAlpha(Theme::badgeOrange, 0.8f));
  painter.fillPath(capsule, fill);
  QRadialGradient shine(bounds.topLeft(), 28);
  shine.setColorAt(0, withAlpha(Qt::white, 0.2f));
  shine.setColorAt(1, Qt::transparent);
  painter.fillPath(capsule, shine);

  painter.setPen(QPen(withAlpha(Qt::white, 0.6f), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

  painter.setFont(labelFont());
  painter.setPen(Qt::white);
  painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, label);
}

}  // namespace halvora
