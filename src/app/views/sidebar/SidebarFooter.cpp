#include "app/views/sidebar/SidebarFooter.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/DialogFit.h"
#include "app/views/kit/TextButton.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/WrappingText.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {

namespace {

constexpr UiButtonStyle iconButton{.weight = UiButtonStyle::Weight::ghost, .height = 32, .width = 32};

QFont underlined(QFont font) {
  font.setUnderline(true);
  return font;
}

}  // namespace

SidebarFooter::SidebarFooter(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      name_(new WrappingText(QString(), AppFont::inter(20, AppFont::W::semibold), Theme::gray950, this)),
      dashboard_(new TextButton(QStringLiteral("Go to dashboard"), underlined(AppFont::inter(16, AppFont::W::regular)),
                                Theme::orange, false, this)),
      logout_(new UiButton(LucideIcon::logOut(), 16, iconButton, this)),
      refresh_(new UiButton(LucideIcon::refresh(), 16, iconButton, this)),
      expand_(new UiButton(LucideIcon::expand(), 16, iconButton, this)),
      refreshing_(state.isRefreshing()) {
  name_->setMaxLines(1);
  // The name gives way to the buttons, never the other way round.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* text = new QVBoxLayout;
  text->setSpacing(0);
  text->addWidget(name_);
  text->addWidget(dashboard_, 0, Qt::AlignLeft);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(logout_);
  buttons->addWidget(refresh_);
  buttons->addWidget(expand_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  row->addLayout(text, 1);
  row->addSpacing(8);
  row->addLayout(buttons);

  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(900);
  spin_.setLoopCount(-1);
  spin_.setEasingCurve(QEasingCurve::Linear);
  connect(&spin_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& angle) { refresh_->setIconRotation(angle.toDouble()); });

  connect(logout_, &QAbstractButton::clicked, this, &SidebarFooter::confirmLogout);
  connect(dashboard_, &QAbstractButton::clicked, this, [this] { state_.openDashboard(); });
  connect(refresh_, &QAbstractButton::clicked, this, [this] { spawn(state_.refresh()); });
  connect(expand_, &QAbstractButton::clicked, this, [this] { state_.toggleExpanded(); });
  connect(binder_, &StateBinder::refreshed, this, &SidebarFooter::refresh);
  refreshingWatch_ = state.isRefreshing.subscribe([this](const bool& refreshing) { refreshingChanged(refreshing); });
  refresh();
}

void SidebarFooter::refresh() {
  const std::optional<std::string>& user = state_.userName();
  name_->setText(user ? QString::fromStdString(*user) : QStringLiteral("Halvora User"));
  const bool loggingOut = state_.isLoggingOut();
  logout_->setEnabled(!loggingOut);
  logout_->setToolTip(loggingOut ? QStringLiteral("Syncing before logout…") : QStringLiteral("Log out"));
  const bool refreshing = state_.isRefreshing();
  refresh_->setEnabled(!refreshing);
  refresh_->setToolTip(refreshing ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh projects and tasks"));
  const bool expanded = state_.isExpanded();
  expand_->setIcon(expanded ? LucideIcon::collapse() : LucideIcon::expand());
  expand_->setToolTip(expanded ? QStringLiteral("Compact window") : QStringLiteral("Expand window"));
  expand_->setVisible(state_.trackingEnabled() && !state_.suspended());
}

QMessageBox* SidebarFooter::confirmation() const { return confirmation_; }

void SidebarFooter::refreshingChanged(bool refreshing) {
  if (refreshing == refreshing_) return;
  refreshing_ = refreshing;
  if (refreshing) {
    spin_.start();
  } else {
    // Upright at once, not turned back.
    spin_.stop();
    refresh_->setIconRotation(0);
  }
}

void SidebarFooter::confirmLogout() {
  if (confirmation_ || state_.isLoggingOut()) return;
  auto* box = new QMessageBox(window());
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("Are you sure to logout?"));
  box->setInformativeText(
      QStringLiteral("Any active tracking will pause once you sign out. You can start tracking again the next time "
                     "you log in."));
  DialogFit::apply(*box);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  QPushButton* logout = box->addButton(QStringLiteral("Log out"), QMessageBox::DestructiveRole);
  // A stray Return or Space must not end the session: Cancel is the default
  // and holds the focus.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this, box, logout] {
    if (box->clickedButton() == logout) state_.logout();
  });
  confirmation_ = box;
  box->open();
}

void SidebarFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 4, 4);
  painter.fillPath(card, Theme::orange50);
}

}  // namespace halvora
