#include "app/views/screens/SuspendedView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/Theme.h"
#include "app/views/screens/SuspendedFrost.h"
#include "app/views/screens/SuspendedGhostPanel.h"
#include "app/views/screens/SuspendedGhostSidebar.h"
#include "app/views/sidebar/SidebarFooter.h"

namespace halvora {

SuspendedView::SuspendedView(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      left_(new QWidget(this)),
      right_(new QWidget(this)),
      sidebar_(new SuspendedFrost(state, new SuspendedGhostSidebar, true, left_)),
      panel_(new SuspendedFrost(state, new SuspendedGhostPanel({300, 230, 340, 190, 260, 210}), true, right_)),
      footer_(new SidebarFooter(state, left_)) {
  setMinimumHeight(minHeight);
  auto* leftColumn = new QVBoxLayout(left_);
  leftColumn->setContentsMargins(8, 8, 8, 8);
  leftColumn->setSpacing(8);
  leftColumn->addWidget(sidebar_, 1);
  leftColumn->addWidget(footer_);
  auto* rightColumn = new QVBoxLayout(right_);
  rightColumn->setContentsMargins(16, 16, 16, 16);
  rightColumn->addWidget(panel_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  row->addWidget(left_);
  row->addWidget(right_, 1);
  connect(binder_, &StateBinder::refreshed, this, &SuspendedView::refresh);
  refresh();
}

void SuspendedView::refresh() {
  const bool expanded = state_.isExpanded();
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  // Exactly one card: on the sidebar when compact, on the panel when not.
  sidebar_->setCardShown(!expanded);
  right_->setVisible(expanded);
  if (expanded) {
    left_->setFixedWidth(expandedSidebarWidth);
    setMinimumWidth(expandedMinWidth);
    setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    left_->setMinimumWidth(0);
    left_->setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedWidth(compactWidth);
  }
}

void SuspendedView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Theme::appBg);
  for (const QWidget* column : {left_, right_}) {
    if (!column->isVisible()) continue;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(column->geometry()), 4, 4);
    painter.fillPath(shape, Qt::white);
  }
}

}  // namespace halvora
