#include "app/views/status/BannerShadowLayer.h"

#include <QEvent>
#include <QPainter>

#include <utility>

namespace halvora {

BannerShadowLayer::BannerShadowLayer(Painter paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void BannerShadowLayer::follow(QWidget& card) {
  if (parentWidget() != card.parentWidget()) setParent(card.parentWidget());
  setGeometry(card.geometry());
  // Without a parent a shown widget would become a window of its own.
  setVisible(card.parentWidget() && card.isVisibleTo(card.parentWidget()));
  if (card.parentWidget()) stackUnder(&card);
  update();
}

void BannerShadowLayer::track(QWidget& card) {
  card.installEventFilter(this);
  follow(card);
}

bool BannerShadowLayer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
      follow(*static_cast<QWidget*>(watched));
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void BannerShadowLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_(painter);
}

}  // namespace halvora
