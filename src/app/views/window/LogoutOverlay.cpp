#include "app/views/window/LogoutOverlay.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/views/kit/AppFont.h"

namespace halvora {
namespace {

constexpr int gap = 12;

QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

LogoutOverlay::LogoutOverlay(QWidget* parent)
    : QWidget(parent),
      title_(line(QString::fromUtf8("Signing out\u2026"), AppFont::inter(14, AppFont::W::semibold), Qt::white,
                  this)),
      detail_(line("Saving your tracked time", AppFont::inter(12, AppFont::W::regular),
                   QColor::fromRgbF(1, 1, 1, 0.75f), this)) {
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1000);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toDouble();
    update(spinnerRect());
  });
  place();
}

QRect LogoutOverlay::spinnerRect() const {
  const int block = spinnerSize + gap + title_->sizeHint().height() + gap + detail_->sizeHint().height();
  return {(width() - spinnerSize) / 2, (height() - block) / 2, spinnerSize, spinnerSize};
}

void LogoutOverlay::place() {
  const QRect spinner = spinnerRect();
  const int titleTop = spinner.bottom() + 1 + gap;
  title_->setGeometry(0, titleTop, width(), title_->sizeHint().height());
  detail_->setGeometry(0, titleTop + title_->height() + gap, width(), detail_->sizeHint().height());
}

void LogoutOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.55f));
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = QRectF(spinnerRect()).adjusted(3, 3, -3, -3);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 3));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(ring, static_cast<int>(-angle_ * 16), 90 * 16);
}

void LogoutOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void LogoutOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void LogoutOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

void LogoutOverlay::showEvent(QShowEvent* event) {
  spin_.start();
  QWidget::showEvent(event);
}

void LogoutOverlay::hideEvent(QHideEvent* event) {
  spin_.stop();
  QWidget::hideEvent(event);
}

void LogoutOverlay::resizeEvent(QResizeEvent* event) {
  place();
  QWidget::resizeEvent(event);
}

}  // namespace halvora
