#include "app/views/tasks/SectionPill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/FrameTracker.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/OneLine.h"
#include "app/views/tasks/PlainToolTip.h"

namespace halvora {

namespace {

constexpr double padding = 6;
constexpr double spacing = 3;
constexpr double chevronSize = 12;

const QFont& nameFont() { return AppFont::inter(12, AppFont::W::regular); }


}  // namespace

SectionPill::SectionPill(QWidget* parent) : HoverButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(pillHeight);
  new FrameTracker(this, box_);
}

void SectionPill::setSection(const QString& name, bool movable) {
  if (name == name_ && movable == movable_) return;
  name_ = name;
  movable_ = movable;
  setCursor(movable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setToolTip(movable ? QStringLiteral("Move to another section") : plainToolTip(name));
  updateGeometry();
  update();
}

void SectionPill::setMenuOpen(bool open) {
  if (open == menuOpen_) return;
  menuOpen_ = open;
  update();
}

QSize SectionPill::sizeHint() const {
  double width = padding + QFontMetricsF(nameFont()).horizontalAdvance(oneLine(name_)) + padding;
  if (movable_) width += spacing + chevronSize;
  return {static_cast<int>(std::ceil(width)), pillHeight};
}

QSize SectionPill::minimumSizeHint() const { return {static_cast<int>(2 * padding), pillHeight}; }

void SectionPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool lit = highlighted();
  const QRectF bounds = rect();
  if (lit) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray100);
    painter.drawRoundedRect(bounds, 6, 6);
  }
  const double chevron = movable_ ? spacing + chevronSize : 0;
  const QRectF textRect(padding, 0, std::max(0.0, bounds.width() - 2 * padding - chevron), bounds.height());
  const QFontMetricsF metrics(nameFont());
  const QString shown = metrics.elidedText(oneLine(name_), Qt::ElideRight, textRect.width());
  painter.setFont(nameFont());
  painter.setPen(lit ? Theme::gray900 : Theme::gray500);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (movable_) {
    const double left = padding + metrics.horizontalAdvance(shown) + spacing;
    LucideIcon::paint(painter, LucideIcon::chevronDown(), QPointF(left, (bounds.height() - chevronSize) / 2),
                      chevronSize, lit ? Theme::gray600 : Theme::gray400);
  }
}

}  // namespace halvora
