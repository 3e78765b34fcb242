#include "app/views/screens/SuspendedCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/WrappingText.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {

// The check outlives the card when the dashboard replaces the screen: the
// projects are still loaded, and only a card still there is told.
Task<void> SuspendedCard::check(std::shared_ptr<AppState> state, QPointer<SuspendedCard> card) {
  try {
    co_await state->fetchSettings();
    if (!state->suspended()) co_await state->refresh();
  } catch (...) {
    // The state object reports its own failures; the button comes back.
  }
  if (card) card->setChecking(false);
}

SuspendedCard::SuspendedCard(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      title_(new WrappingText(QStringLiteral("Your organization is suspended"),
                              AppFont::inter(16, AppFont::W::semibold), Theme::gray900, this)),
      message_(new WrappingText(QStringLiteral("Tracking is paused until the owner reactivates it."),
                                AppFont::inter(13, AppFont::W::regular), Theme::gray500, this)),
      check_(
          new UiButton(QStringLiteral("Check again"), {.weight = UiButtonStyle::Weight::neutral, .height = 32}, this)) {
  setMaximumWidth(maxWidth);
  title_->setAlignment(Qt::AlignHCenter);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setLineSpacing(3);

  badge_ = new QLabel(QStringLiteral("Suspended"), this);
  badge_->setFont(AppFont::inter(12, AppFont::W::medium));
  QPalette palette = badge_->palette();
  palette.setColor(QPalette::WindowText, Theme::amber700);
  badge_->setPalette(palette);
  auto* badge = new QHBoxLayout;
  badge->setSpacing(6);
  badge->addStretch();
  badge->addSpacing(6 + 6);  // the dot, painted
  badge->addWidget(badge_);
  badge->addStretch();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 20, 18, 18);
  column->setSpacing(0);
  column->addLayout(badge);
  column->addSpacing(6);
  column->addWidget(title_);
  column->addSpacing(6);
  column->addWidget(message_);
  column->addSpacing(14);
  column->addWidget(check_, 0, Qt::AlignHCenter);

  connect(check_, &QAbstractButton::clicked, this, &SuspendedCard::checkAgain);
}

int SuspendedCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void SuspendedCard::checkAgain() {
  if (checking_) return;
  setChecking(true);
  spawn(check(state_.shared_from_this(), this));
}

void SuspendedCard::setChecking(bool checking) {
  checking_ = checking;
  check_->setEnabled(!checking);
}

void SuspendedCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
  painter.fillPath(card, Qt::white);
  painter.setPen(QPen(Theme::gray200, 1));
  painter.drawPath(card);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::amber500);
  const QRect text = badge_->geometry();
  painter.drawEllipse(QRectF(text.left() - 6 - 6, text.center().y() - 2.5, 6, 6));
}

}  // namespace halvora
