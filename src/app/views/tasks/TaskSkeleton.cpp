#include "app/views/tasks/TaskSkeleton.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/views/kit/SkeletonPulse.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

// A task row's metrics, so swapping the skeleton for the loaded list does
// not move the panel.
constexpr double rowHeight = 52;
constexpr double sidePadding = 6;
constexpr double tileSize = 32;
constexpr double spacing = 12;
constexpr double pillWidth = 60;
constexpr double timeWidth = 44;
constexpr double minimumGap = 8;

}  // namespace

TaskSkeleton::TaskSkeleton(std::vector<double> widths, QWidget* parent)
    : QWidget(parent),
      widths_(std::move(widths)),
      pulse_(new SkeletonPulse(
          [this](double opacity) {
            opacity_ = opacity;
            update();
          },
          this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(rowHeight * widths_.size()));
}

QSize TaskSkeleton::sizeHint() const {
  const double widest = widths_.empty() ? 0 : *std::max_element(widths_.begin(), widths_.end());
  const double width = sidePadding + tileSize + spacing + std::max(widest, pillWidth) + minimumGap + timeWidth + sidePadding;
  return {widths_.empty() ? 0 : static_cast<int>(std::ceil(width)), static_cast<int>(rowHeight * widths_.size())};
}

void TaskSkeleton::showEvent(QShowEvent* event) {
  if (pulse_->state() != QAbstractAnimation::Running) pulse_->start();
  QWidget::showEvent(event);
}

void TaskSkeleton::hideEvent(QHideEvent* event) {
  // The panel keeps its skeleton hidden once the list has loaded; a pulse
  // left running would wake the main thread every frame for nothing.
  pulse_->stop();
  QWidget::hideEvent(event);
}

void TaskSkeleton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(Qt::NoPen);
  const double width = this->width();
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    const double top = rowHeight * static_cast<double>(i);
    const double middle = top + rowHeight / 2;
    painter.setBrush(Theme::gray200);
    painter.drawRoundedRect(QRectF(sidePadding, middle - tileSize / 2, tileSize, tileSize), 4, 4);
    // Title bar above the section pill, 6 apart, centred as one column.
    const double columnTop = middle - (12 + 6 + 8) / 2.0;
    const double columnLeft = sidePadding + tileSize + spacing;
    painter.drawRoundedRect(QRectF(columnLeft, columnTop, widths_[i], 12), 6, 6);
    painter.drawRoundedRect(QRectF(width - sidePadding - timeWidth, middle - 6, timeWidth, 12), 6, 6);
    painter.setBrush(Theme::gray100);
    painter.drawRoundedRect(QRectF(columnLeft, columnTop + 18, pillWidth, 8), 4, 4);
    painter.drawRect(QRectF(0, top + rowHeight - 1, width, 1));
  }
}

}  // namespace halvora
