#include "app/views/screens/SuspendedGhostSidebar.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

const std::vector<SuspendedGhostSidebar::Row>& SuspendedGhostSidebar::defaultRows() {
  static const std::vector<Row> rows = {{Theme::amber100, 150}, {Theme::orange100, 120}, {Theme::gray100, 170},
                                        {Theme::amber100, 135}, {Theme::orange100, 185}, {Theme::gray100, 110}};
  return rows;
}

SuspendedGhostSidebar::SuspendedGhostSidebar(std::vector<Row> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {}

void SuspendedGhostSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  double y = area.top();

  const QFont& timerFont = AppFont::inter(40, AppFont::W::bold);
  const double timerHeight = 24 + QFontMetricsF(timerFont).height() + 24;
  painter.setBrush(Theme::orange50);
  painter.drawRoundedRect(QRectF(area.left(), y, area.width(), timerHeight), 4, 4);
  painter.setFont(timerFont);
  painter.setPen(Theme::gray900);
  painter.drawText(QRectF(area.left() + 12, y + 24, area.width() - 24, timerHeight - 48),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("00:00:00"));
  painter.setPen(Qt::NoPen);
  y += timerHeight;

  painter.setBrush(Theme::gray50);
  painter.drawRoundedRect(QRectF(area.left(), y + 8, area.width(), 40), 4, 4);
  y += 8 + 40 + 8;

  const QFont& timeFont = AppFont::inter(17, AppFont::W::medium);
  for (const Row& row : rows_) {
    const double left = area.left() + 8;
    const double middle = y + 12 + 20;
    painter.setBrush(row.color);
    painter.drawRoundedRect(QRectF(left, middle - 20, 40, 40), 4, 4);
    painter.setBrush(Theme::gray200);
    painter.drawRoundedRect(QRectF(left + 40 + 12, middle - 6, row.width, 12), 6, 6);
    painter.setFont(timeFont);
    painter.setPen(Theme::gray900);
    painter.drawText(QRectF(left, middle - 20, area.width() - 16, 40), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("00:00"));
    painter.setPen(Qt::NoPen);
    y += 64;
    painter.fillRect(QRectF(area.left(), y - 1, area.width(), 1), Theme::gray100);
  }
}

}  // namespace halvora
