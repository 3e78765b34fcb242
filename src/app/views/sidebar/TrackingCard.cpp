#include "app/views/sidebar/TrackingCard.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/state/AppState.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/sidebar/PlayPauseButton.h"

namespace halvora {

TrackingCard::TrackingCard(AppState& state, QWidget* parent)
    : QWidget(parent), time_(new TodaySecondsText(state.clock(), "", this)), button_(new PlayPauseButton(state, this)) {
  time_->setFont(AppFont::inter(40, AppFont::W::bold));
  time_->setColor(Theme::gray950);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(12);
  row->addWidget(time_, 0, Qt::AlignVCenter);
  row->addStretch();
  row->addWidget(button_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrackingCard::refresh() { button_->refresh(); }

void TrackingCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::orange50);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

}  // namespace halvora
