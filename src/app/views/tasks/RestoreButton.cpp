#include "app/views/tasks/RestoreButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double padding = 10;
constexpr double spacing = 5;
constexpr double glyphSize = 14;
const QString label = QStringLiteral("Unarchive");

const QFont& labelFont() { return AppFont::inter(12, AppFont::W::regular); }

}  // namespace

RestoreButton::RestoreButton(std::function<void()> action, QWidget* parent) : HoverButton(parent) {
  setText(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize RestoreButton::sizeHint() const {
  const double labelWidth = QFontMetricsF(labelFont()).horizontalAdvance(label);
  return {static_cast<int>(std::ceil(padding + glyphSize + spacing + labelWidth + padding)), buttonHeight};
}

QSize RestoreButton::minimumSizeHint() const { return sizeHint(); }

void RestoreButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(hover() ? Theme::orange100 : Theme::orange50);
  painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
  LucideIcon::paint(painter, LucideIcon::archiveRestore(), QPointF(padding, (bounds.height() - glyphSize) / 2),
                    glyphSize, Theme::orange700);
  painter.setFont(labelFont());
  painter.setPen(Theme::orange700);
  painter.drawText(QRectF(padding + glyphSize + spacing, 0, bounds.width(), bounds.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

}  // namespace halvora
