#include "app/views/screens/SuspendedGhostPanel.h"

#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {
constexpr int tabWidths[] = {34, 60, 78, 64, 52};
}  // namespace

SuspendedGhostPanel::SuspendedGhostPanel(std::vector<int> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {}

void SuspendedGhostPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  double y = area.top();

  // Header: the title bar, then two outlined controls at the trailing edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::gray300);
  painter.drawRoundedRect(QRectF(area.left(), y + 7, 180, 26), 6, 6);
  QPen outline(Theme::gray200, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  outline.setMiterLimit(10);
  painter.setPen(outline);
  painter.setBrush(Qt::NoBrush);
  const double right = area.right();
  painter.drawRoundedRect(QRectF(right - 104, y, 104, 40).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  painter.drawRoundedRect(QRectF(right - 104 - 8 - 40, y, 40, 40).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  y += 40 + 12;
  painter.fillRect(QRectF(area.left(), y - 1, area.width(), 1), Theme::neutral200);

  // Tab strip.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::gray200);
  double x = area.left();
  for (int width : tabWidths) {
    painter.drawRoundedRect(QRectF(x, y + 14, width, 10), 5, 5);
    x += width + 20;
  }
  y += 14 + 10 + 12;
  painter.fillRect(QRectF(area.left(), y - 1, area.width(), 1), Theme::gray100);

  const QFont& timeFont = AppFont::inter(14, AppFont::W::medium);
  for (int width : rows_) {
    const double left = area.left() + 6;
    const double top = y + 12;
    painter.setPen(QPen(Theme::orange200, 1));
    painter.setBrush(Theme::orange50);
    painter.drawRoundedRect(QRectF(left, top, 32, 32).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray200);
    painter.drawRoundedRect(QRectF(left + 32 + 12, top + 3, width, 12), 6, 6);
    painter.setBrush(Theme::gray100);
    painter.drawRoundedRect(QRectF(left + 32 + 12, top + 3 + 12 + 6, 60, 8), 4, 4);
    painter.setFont(timeFont);
    painter.setPen(Theme::gray900);
    painter.drawText(QRectF(left, top, area.width() - 12, 32), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("00:00"));
    y += 56;
    painter.fillRect(QRectF(area.left(), y - 1, area.width(), 1), Theme::gray100);
  }
}

}  // namespace halvora
