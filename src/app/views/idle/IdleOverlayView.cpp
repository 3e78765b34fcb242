#include "app/views/idle/IdleOverlayView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace halvora {

const QColor IdleOverlayView::scrim = QColor::fromRgbF(2 / 255.0f, 6 / 255.0f, 23 / 255.0f, 0.55f);

IdleOverlayView::IdleOverlayView(AppState&, QWidget* parent) : QWidget(parent) {
  // Clicks stop here instead of reaching the widgets underneath.
  setAttribute(Qt::WA_NoMousePropagation);
}

void IdleOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), scrim);
}

void IdleOverlayView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void IdleOverlayView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void IdleOverlayView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void IdleOverlayView::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace halvora
