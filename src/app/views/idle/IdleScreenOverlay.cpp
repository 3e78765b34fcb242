#include "app/views/idle/IdleScreenOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/views/idle/IdleCardView.h"
#include "app/views/kit/ShadowPainter.h"

namespace halvora {

IdleScreenOverlay::IdleScreenOverlay(AppState& state, std::function<bool()> claim, QWidget* parent)
    : IdleOverlayView(state, parent), card_(new IdleCardView(state, std::move(claim), this)) {
  // The card's height follows its sentence, which may wrap.
  card_->installEventFilter(this);
  placeCard();
}

void IdleScreenOverlay::placeCard() {
  const int fitted = card_->heightForWidth(IdleCardView::cardWidth);
  const QSize size(IdleCardView::cardWidth, fitted > 0 ? fitted : card_->sizeHint().height());
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  if (!backdrop_) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card_->geometry()), IdleCardView::cornerRadius, IdleCardView::cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }
}

void IdleScreenOverlay::setBackdrop(bool shown) {
  backdrop_ = shown;
  if (shown) {
    clearMask();
  } else {
    placeCard();
  }
}

void IdleScreenOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

bool IdleScreenOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
  return IdleOverlayView::eventFilter(watched, event);
}

void IdleScreenOverlay::paintEvent(QPaintEvent* event) {
  IdleOverlayView::paintEvent(event);
  QPainter painter(this);
  ShadowPainter::paint(painter, QRectF(card_->geometry()), IdleCardView::cornerRadius, QColor::fromRgbF(0, 0, 0, 0.35f),
                       25, QPointF(0, 20));
}

}  // namespace halvora
