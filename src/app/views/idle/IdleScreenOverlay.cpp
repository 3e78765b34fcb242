#include "app/views/idle/IdleScreenOverlay.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "app/views/idle/IdleCardView.h"
#include "app/views/kit/ShadowPainter.h"

namespace halvora {
namespace {

// Every pixel the card's rounded shape touches, however little, as the
// card paints it (antialiased): the partly covered edge then lies inside
// the window, where the corners blend into the picture of what is behind,
// and no pixel beside the shape belongs to it. The shape is convex, so each
// row is one span.
QRegion touchedPixels(const QRect& card) {
  QImage coverage(card.size(), QImage::Format_Alpha8);
  coverage.fill(0);
  {
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(card.size())), IdleCardView::cornerRadius,
                         IdleCardView::cornerRadius);
    painter.fillPath(shape, Qt::black);
  }
  QRegion region;
  for (int y = 0; y < coverage.height(); ++y) {
    const uchar* row = coverage.constScanLine(y);
    int left = 0;
    int right = coverage.width() - 1;
    while (left <= right && row[left] == 0) ++left;
    while (right >= left && row[right] == 0) --right;
    if (left <= right) region += QRect(card.x() + left, card.y() + y, right - left + 1, 1);
  }
  return region;
}

}  // namespace

IdleScreenOverlay::IdleScreenOverlay(AppState& state, std::function<bool()> claim, QWidget* parent)
    : IdleOverlayView(state, parent), card_(new IdleCardView(state, std::move(claim), this)) {
  // The card's height follows its sentence, which may wrap.
  card_->installEventFilter(this);
  placeCard();
}

QRect IdleScreenOverlay::cardColumn(QSize size) {
  return {(size.width() - IdleCardView::cardWidth) / 2, 0, IdleCardView::cardWidth, size.height()};
}

void IdleScreenOverlay::placeCard() {
  const int fitted = card_->heightForWidth(IdleCardView::cardWidth);
  const int height = fitted > 0 ? fitted : card_->sizeHint().height();
  const QRect column = cardColumn(size());
  card_->setGeometry(QRect(column.x(), (column.height() - height) / 2, column.width(), height));
  if (!backdrop_) setMask(touchedPixels(card_->geometry()));
}

void IdleScreenOverlay::dropBackdrop(QPixmap behind) {
  backdrop_ = false;
  behind_ = std::move(behind);
  placeCard();
  update();
}

void IdleScreenOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

bool IdleScreenOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
  return IdleOverlayView::eventFilter(watched, event);
}

void IdleScreenOverlay::paintEvent(QPaintEvent* event) {
  if (!backdrop_) {
    // Under the card, so its antialiased corners blend into what is behind
    // the panel, as they would on the scrim through a compositor.
    QPainter painter(this);
    const QRect card = card_->geometry();
    const QRectF source = QRectF(card.translated(-cardColumn(size()).topLeft()));
    const qreal ratio = behind_.devicePixelRatio();
    painter.drawPixmap(QRectF(card), behind_, QRectF(source.topLeft() * ratio, source.size() * ratio));
    return;
  }
  IdleOverlayView::paintEvent(event);
  QPainter painter(this);
  ShadowPainter::paint(painter, QRectF(card_->geometry()), IdleCardView::cornerRadius, QColor::fromRgbF(0, 0, 0, 0.35f),
                       25, QPointF(0, 20));
}

}  // namespace halvora
