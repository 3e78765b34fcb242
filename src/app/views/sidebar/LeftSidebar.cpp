#include "app/views/sidebar/LeftSidebar.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/Theme.h"
#include "app/views/screens/TrackingDisabledView.h"
#include "app/views/sidebar/ProjectList.h"
#include "app/views/sidebar/ProjectSearchField.h"
#include "app/views/sidebar/SidebarFooter.h"
#include "app/views/sidebar/TrackingCard.h"

namespace halvora {

LeftSidebar::LeftSidebar(AppState& state, bool compact, Executor& main, ProjectIconLoader& icons, QWidget* parent)
    : QWidget(parent),
      state_(state),
      compact_(!compact),
      binder_(new StateBinder(state, this)),
      card_(new TrackingCard(state, this)),
      search_(new ProjectSearchField(state, main, this)),
      list_(new ProjectList(state, icons, nullptr)),
      scroll_(new QScrollArea(this)),
      footer_(new SidebarFooter(state, this)) {
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(list_);
  // The column's white shows through.
  scroll_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);
  column->addWidget(card_);
  column->addWidget(search_);
  column->addWidget(scroll_, 1);
  column->addWidget(footer_);
  connect(binder_, &StateBinder::refreshed, this, &LeftSidebar::refresh);
  setCompact(compact);
  refresh();
}

void LeftSidebar::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  if (compact_) {
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    setFixedWidth(expandedWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void LeftSidebar::refresh() {
  const bool enabled = state_.trackingEnabled();
  if (!enabled && !disabled_) {
    disabled_ = new TrackingDisabledView(true, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, disabled_, 1);
  } else if (enabled && disabled_) {
    delete disabled_;
    disabled_ = nullptr;
  }
  card_->setVisible(enabled);
  search_->setVisible(enabled);
  scroll_->setVisible(enabled);
  if (!enabled) return;
  card_->refresh();
  search_->refresh();
  list_->refresh();
}

void LeftSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::cardBg);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

}  // namespace halvora
