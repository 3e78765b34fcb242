#include "app/views/sidebar/ProjectSkeleton.h"

#include <QPainter>

#include "app/views/kit/Theme.h"

namespace halvora {
namespace {

constexpr int padX = 11;
constexpr int square = 36;
constexpr int barHeight = 12;
constexpr int tailBar = 44;

}  // namespace

ProjectSkeleton::ProjectSkeleton(QWidget* parent)
    : QWidget(parent), pulse_([this](double opacity) {
        opacity_ = opacity;
        update();
      }) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QRect ProjectSkeleton::nameBar(int index) const {
  const int top = index * (rowHeight + spacing);
  return {padX + square + 12, top + (rowHeight - barHeight) / 2, widths.at(static_cast<std::size_t>(index)),
          barHeight};
}

QSize ProjectSkeleton::sizeHint() const {
  const int rows = static_cast<int>(widths.size());
  return {400, rows * rowHeight + (rows - 1) * spacing};
}

void ProjectSkeleton::showEvent(QShowEvent* event) {
  if (pulse_.state() != QAbstractAnimation::Running) pulse_.start();
  QWidget::showEvent(event);
}

void ProjectSkeleton::hideEvent(QHideEvent* event) {
  pulse_.stop();
  QWidget::hideEvent(event);
}

void ProjectSkeleton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::gray200);
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    const int top = i * (rowHeight + spacing);
    painter.drawRoundedRect(QRectF(padX, top + (rowHeight - square) / 2.0, square, square), 4, 4);
    painter.drawRoundedRect(QRectF(nameBar(i)), 6, 6);
    painter.drawRoundedRect(QRectF(width() - padX - tailBar, top + (rowHeight - barHeight) / 2.0, tailBar, barHeight),
                            6, 6);
    painter.fillRect(QRectF(0, top + rowHeight - 1, width(), 1), Theme::gray100);
  }
}

}  // namespace halvora
