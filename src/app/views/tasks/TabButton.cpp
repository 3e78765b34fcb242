#include "app/views/tasks/TabButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/TabularDigits.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/OneLine.h"

namespace halvora {

namespace {

constexpr double dotSize = 8;
constexpr double spacing = 6;
constexpr double badgeHeight = 18;
constexpr double badgePadding = 6;
constexpr double topPadding = 8;
constexpr double bottomPadding = 10;

const QFont& nameFont(bool active) { return AppFont::inter(13, active ? AppFont::W::medium : AppFont::W::regular); }
const QFont& badgeFont() { return AppFont::inter(11, AppFont::W::regular); }

QString countText(std::int64_t count) { return QString::number(count); }

}  // namespace

TabButton::TabButton(QString name, std::optional<QString> hex, std::int64_t count, bool active, QWidget* parent)
    : HoverButton(parent), name_(oneLine(std::move(name))), hex_(std::move(hex)), count_(count), active_(active) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabButton::setCount(std::int64_t count) {
  if (count == count_) return;
  count_ = count;
  updateGeometry();
  update();
}

void TabButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  updateGeometry();
  update();
}

double TabButton::badgeWidth() const { return tabularDigitsWidth(badgeFont(), countText(count_)) + 2 * badgePadding; }

QSize TabButton::sizeHint() const {
  const QFontMetricsF metrics(nameFont(active_));
  double width = metrics.horizontalAdvance(name_) + spacing + badgeWidth();
  if (hex_) width += dotSize + spacing;
  const double height = topPadding + std::max(metrics.height(), badgeHeight) + bottomPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void TabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  const double middle = topPadding + (bounds.height() - topPadding - bottomPadding) / 2;
  double x = 0;
  painter.setPen(Qt::NoPen);
  if (hex_) {
    painter.setBrush(Theme::fromHexString(*hex_).value_or(Theme::gray400));
    painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
    x += dotSize + spacing;
  }
  const QFont& font = nameFont(active_);
  const double nameWidth = QFontMetricsF(font).horizontalAdvance(name_);
  painter.setFont(font);
  painter.setPen(active_ || hover() ? Theme::gray900 : Theme::gray500);
  painter.drawText(QRectF(x, topPadding, nameWidth + 1, bounds.height() - topPadding - bottomPadding),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name_);
  x += nameWidth + spacing;

  const QRectF badge(x, middle - badgeHeight / 2, badgeWidth(), badgeHeight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(active_ ? Theme::orange100 : Theme::gray100);
  painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
  painter.setPen(active_ ? Theme::orange700 : Theme::gray500);
  paintTabularDigits(painter, badgeFont(), badge, Qt::AlignCenter, countText(count_));

  if (active_) painter.fillRect(QRectF(0, bounds.height() - 2, bounds.width(), 2), Theme::orange600);
}

}  // namespace halvora
