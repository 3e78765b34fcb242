#include "app/views/kit/PanelMenuRow.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double padding = 8;
constexpr double spacing = 8;
constexpr double dotSize = 8;
constexpr double markIconSize = 15;
constexpr double checkSize = 14;
constexpr int rowHeight = 32;

// Outside text on one line: a line break shows as a space, never as a line.
QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  }
  return text;
}

const QFont& titleFont(bool current) { return AppFont::inter(13, current ? AppFont::W::medium : AppFont::W::regular); }

}  // namespace

PanelMenuRow::PanelMenuRow(PanelMenuItem item, std::function<void()> action, QWidget* parent)
    : HoverButton(parent), item_(std::move(item)), action_(std::move(action)) {
  setFixedHeight(rowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(item_.title);
  // A copy: the menu's close may take this row away before the action runs.
  connect(this, &QAbstractButton::clicked, this, [this] {
    const std::function<void()> action = action_;
    if (action) action();
  });
}

QColor PanelMenuRow::backgroundColor() const {
  if (!hover()) return Qt::transparent;
  switch (item_.tone) {
    case PanelMenuItem::Tone::success: return Theme::emerald50;
    case PanelMenuItem::Tone::danger: return Theme::red50;
    case PanelMenuItem::Tone::normal: break;
  }
  return Theme::gray100;
}

QColor PanelMenuRow::textColor() const {
  if (hover() && item_.tone == PanelMenuItem::Tone::success) return Theme::emerald700;
  if (hover() && item_.tone == PanelMenuItem::Tone::danger) return Theme::red700;
  return item_.current ? Theme::gray900 : Theme::gray700;
}

QColor PanelMenuRow::iconColor() const {
  if (hover() && item_.tone == PanelMenuItem::Tone::success) return Theme::emerald600;
  if (hover() && item_.tone == PanelMenuItem::Tone::danger) return Theme::red600;
  return Theme::gray500;
}

double PanelMenuRow::titleLeft() const {
  if (item_.dot) return padding + dotSize + spacing;
  if (item_.icon) return padding + markIconSize + spacing;
  return padding;
}

QString PanelMenuRow::shownTitle() const {
  // The flexible spacer keeps at least 8 pixels before the check mark or
  // the trailing padding.
  const double right = padding + (item_.current ? checkSize + spacing : spacing);
  const double available = std::max(0.0, width() - titleLeft() - right);
  return QFontMetricsF(titleFont(item_.current)).elidedText(oneLine(item_.title), Qt::ElideRight, available, Qt::TextSingleLine);
}

QSize PanelMenuRow::sizeHint() const {
  const double title = QFontMetricsF(titleFont(item_.current)).horizontalAdvance(item_.title);
  const double right = padding + (item_.current ? checkSize + spacing : spacing);
  return {static_cast<int>(std::ceil(titleLeft() + title + right)), rowHeight};
}

void PanelMenuRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (hover()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(bounds, 7, 7);
  }
  const double middle = bounds.height() / 2;
  if (item_.dot) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*item_.dot);
    painter.drawEllipse(QRectF(padding, middle - dotSize / 2, dotSize, dotSize));
  } else if (item_.icon) {
    LucideIcon::paint(painter, *item_.icon, QPointF(padding, middle - markIconSize / 2), markIconSize, iconColor());
  }
  painter.setFont(titleFont(item_.current));
  painter.setPen(textColor());
  painter.drawText(QRectF(titleLeft(), 0, bounds.width() - titleLeft(), bounds.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
  if (item_.current) {
    LucideIcon::paint(painter, LucideIcon::check(), QPointF(bounds.width() - padding - checkSize, middle - checkSize / 2),
                      checkSize, Theme::orange600);
  }
}

}  // namespace halvora
