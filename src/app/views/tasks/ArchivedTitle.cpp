#include "app/views/tasks/ArchivedTitle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double iconSize = 14;
constexpr double spacing = 6;
constexpr double topPadding = 8;
constexpr double bottomPadding = 10;
const QString title = QStringLiteral("Archived tasks");

const QFont& titleFont() { return AppFont::inter(13, AppFont::W::medium); }

}  // namespace

ArchivedTitle::ArchivedTitle(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

QSize ArchivedTitle::sizeHint() const {
  const QFontMetricsF metrics(titleFont());
  const double width = iconSize + spacing + metrics.horizontalAdvance(title);
  const double height = topPadding + std::max(metrics.height(), iconSize) + bottomPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ArchivedTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double middle = topPadding + (height() - topPadding - bottomPadding) / 2.0;
  LucideIcon::paint(painter, LucideIcon::archive(), QPointF(0, middle - iconSize / 2), iconSize, Theme::gray900);
  painter.setFont(titleFont());
  painter.setPen(Theme::gray900);
  painter.drawText(QRectF(iconSize + spacing, topPadding, width(), height() - topPadding - bottomPadding),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  painter.fillRect(QRectF(0, height() - 2, width(), 2), Theme::orange600);
}

}  // namespace halvora
