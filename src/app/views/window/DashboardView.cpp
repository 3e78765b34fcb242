#include "app/views/window/DashboardView.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/Theme.h"
#include "app/views/sidebar/LeftSidebar.h"
#include "app/views/tasks/RightTaskPanel.h"

namespace halvora {

DashboardView::DashboardView(AppState& state, Executor& main, ProjectIconLoader& icons, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      sidebar_(new LeftSidebar(state, true, main, icons, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(0);
  row->addWidget(sidebar_);
  setMinimumHeight(minHeight);
  connect(binder_, &StateBinder::refreshed, this, &DashboardView::refresh);
  refresh();
}

void DashboardView::refresh() {
  // The maximised window counts as expanded whatever isExpanded says.
  const bool expanded = state_.isExpanded() || state_.isMaximized();
  if (expanded == expanded_ && (panel_ != nullptr) == expanded) return;
  expanded_ = expanded;
  auto* row = static_cast<QHBoxLayout*>(layout());
  sidebar_->setCompact(!expanded);
  if (expanded) {
    panel_ = new RightTaskPanel(state_, this);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(panel_, 1);
    panel_->show();
    row->setSpacing(8);
    setMinimumWidth(expandedMinWidth);
    setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    delete panel_;
    panel_ = nullptr;
    row->setSpacing(0);
    setFixedWidth(compactWidth);
  }
  setMinimumHeight(minHeight);
}

void DashboardView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::appBg);
}

}  // namespace halvora
