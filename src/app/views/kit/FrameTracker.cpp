#include "app/views/kit/FrameTracker.h"

#include <QEvent>
#include <QWidget>

#include "app/views/kit/FrameBox.h"

namespace halvora {

namespace {

QWidget* paneOf(QWidget* widget) {
  for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    if (ancestor->objectName() == QLatin1String("taskPane")) return ancestor;
  }
  return widget->window();
}

}  // namespace

FrameTracker::FrameTracker(QWidget* target, FrameBox& box) : QObject(target), target_(target), box_(box) {
  watchAncestors();
  if (target_->isVisible()) record();
}

void FrameTracker::watchAncestors() {
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  QWidget* pane = paneOf(target_);
  for (QWidget* widget = target_; widget && widget != pane; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.emplace_back(widget);
  }
  // The target's own parent changes reach it as well.
  if (target_ == pane) target_->installEventFilter(this);
}

bool FrameTracker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      watchAncestors();
      [[fallthrough]];
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      if (target_->isVisible()) record();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FrameTracker::record() {
  QWidget* pane = paneOf(target_);
  const QPoint origin = pane == target_ ? QPoint(0, 0) : target_->mapTo(pane, QPoint(0, 0));
  box_.rect = QRectF(origin, QSizeF(target_->size()));
}

}  // namespace halvora
