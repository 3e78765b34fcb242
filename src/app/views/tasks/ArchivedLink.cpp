#include "app/views/tasks/ArchivedLink.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double glyphSize = 14;
constexpr double spacing = 5;
constexpr double topPadding = 8;
constexpr double bottomPadding = 11;

const QFont& labelFont() { return AppFont::inter(13, AppFont::W::regular); }

}  // namespace

ArchivedLink::ArchivedLink(QWidget* parent) : HoverButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setText(QStringLiteral("Archived"));
}

void ArchivedLink::setArchived(bool archived) {
  if (archived == archived_) return;
  archived_ = archived;
  setText(archived ? QStringLiteral("Active tasks") : QStringLiteral("Archived"));
  updateGeometry();
  update();
}

QSize ArchivedLink::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  const double width = glyphSize + spacing + metrics.horizontalAdvance(text());
  const double height = topPadding + std::max(metrics.height(), glyphSize) + bottomPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ArchivedLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = hover() ? Theme::orange600 : Theme::gray400;
  const double middle = topPadding + (height() - topPadding - bottomPadding) / 2.0;
  LucideIcon::paint(painter, archived_ ? LucideIcon::arrowLeft() : LucideIcon::archive(),
                    QPointF(0, middle - glyphSize / 2), glyphSize, color);
  painter.setFont(labelFont());
  painter.setPen(color);
  painter.drawText(QRectF(glyphSize + spacing, topPadding, width(), height() - topPadding - bottomPadding),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace halvora
