#include "app/views/window/PermissionBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"

namespace halvora {

namespace {

// The badge's warning sign: a white triangle with rounded corners and an
// orange exclamation mark cut into it, about 13 px wide.
void paintWarningTriangle(QPainter& painter, const QRectF& badge) {
  const QPointF c = badge.center();
  QPainterPath triangle;
  triangle.moveTo(c + QPointF(0, -6));
  triangle.lineTo(c + QPointF(6.5, 5.5));
  triangle.lineTo(c + QPointF(-6.5, 5.5));
  triangle.closeSubpath();
  painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::white);
  painter.drawPath(triangle);
  painter.setPen(QPen(Theme::orange, 1.8, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(c + QPointF(0, -2), c + QPointF(0, 1.5));
  painter.drawPoint(c + QPointF(0, 3.8));
}

}  // namespace

PermissionBanner::PermissionBanner(PermissionKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), badge_(new QWidget(this)) {
  const PermissionInfo info = AppState::info(kind);
  title_ = new WrappingText(QString::fromStdString(info.title), AppFont::inter(13, AppFont::W::semibold), Theme::ink,
                            this);
  title_->setMaxLines(2);
  body_ = new WrappingText(QString::fromStdString(info.body), AppFont::inter(12, AppFont::W::regular), Theme::muted,
                           this);
  badge_->setFixedSize(26, 26);

  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  column->addWidget(title_);
  column->addWidget(body_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->addWidget(badge_, 0, Qt::AlignTop);
  row->addLayout(column, 1);

  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PermissionBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::cardBg);
  painter.drawRoundedRect(card, 12, 12);
  QColor outline = Theme::orange;
  outline.setAlphaF(0.45f);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);

  const QRectF badge = badge_->geometry();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::orange);
  painter.drawEllipse(badge);
  paintWarningTriangle(painter, badge);
}

}  // namespace halvora
