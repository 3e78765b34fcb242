#include "app/views/screens/SuspendedFrost.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"
#include "app/views/screens/SuspendedCard.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/RgbImage.h"

namespace halvora {

namespace {

constexpr double blurRadius = 2.5;
constexpr int cardPadding = 20;

// The blur works on plain red, green and blue; the content is drawn on the
// column's white, so nothing of its transparency is lost.
QImage blurred(const QImage& picture) {
  const QImage source = picture.convertToFormat(QImage::Format_RGB888);
  RgbImage image = RgbImage::blank(source.width(), source.height());
  for (int y = 0; y < source.height(); ++y)
    std::copy_n(source.constScanLine(y), source.width() * 3, image.at(0, y));
  // The kit's radius is about two standard deviations.
  BoxBlur::gaussian(image, blurRadius / 2);
  QImage result(source.width(), source.height(), QImage::Format_RGB888);
  for (int y = 0; y < result.height(); ++y) std::copy_n(image.at(0, y), result.width() * 3, result.scanLine(y));
  return result;
}

}  // namespace

SuspendedFrost::SuspendedFrost(AppState& state, QWidget* content, bool card, QWidget* parent)
    : QWidget(parent), content_(content), card_(new SuspendedCard(state, this)) {
  content_->setParent(this);
  content_->hide();
  card_->setVisible(card);
  card_->installEventFilter(this);
}

void SuspendedFrost::setCardShown(bool shown) {
  card_->setVisible(shown);
  placeCard();
  update();
}

void SuspendedFrost::placeCard() {
  const int width = std::min(SuspendedCard::maxWidth, std::max(0, this->width() - 2 * cardPadding));
  const int height = card_->heightForWidth(width);
  card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void SuspendedFrost::resizeEvent(QResizeEvent*) {
  frosted_ = {};
  placeCard();
}

bool SuspendedFrost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
  return QWidget::eventFilter(watched, event);
}

const QImage& SuspendedFrost::frosted() {
  if (frosted_.size() != size()) {
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    content_->resize(size());
    content_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    frosted_ = blurred(picture);
  }
  return frosted_;
}

void SuspendedFrost::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Nothing of the blur spills past the glass.
  painter.setClipRect(rect());
  painter.setOpacity(0.55);
  painter.drawImage(QPoint(), frosted());
  painter.setOpacity(0.35);
  painter.fillRect(rect(), Qt::white);
  painter.setOpacity(1);
  if (card_->isVisible()) {
    QColor shadow = Theme::gray900;
    shadow.setAlphaF(0.12f);
    ShadowPainter::paint(painter, QRectF(card_->geometry()), SuspendedCard::cornerRadius, shadow, 16, QPointF(0, 12));
  }
}

void SuspendedFrost::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SuspendedFrost::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace halvora
