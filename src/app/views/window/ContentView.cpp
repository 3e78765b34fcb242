#include "app/views/window/ContentView.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "app/state/AppState.h"
#include "app/state/ShellSeam.h"
#include "app/views/StateBinder.h"
#include "app/views/idle/IdleOverlayView.h"
#include "app/views/kit/Theme.h"
#include "app/views/login/LoginView.h"
#include "app/views/login/SigningInView.h"
#include "app/views/screens/SuspendedView.h"
#include "app/views/sidebar/LeftSidebar.h"
#include "app/views/sidebar/SidebarFooter.h"
#include "app/views/status/SyncStatusBanner.h"
#include "app/views/window/DashboardView.h"
#include "app/views/window/HeaderBar.h"
#include "app/views/window/LogoutOverlay.h"
#include "app/views/window/NotificationBanner.h"
#include "app/views/window/PermissionBannerStack.h"
#include "app/views/window/ToastTransition.h"

namespace halvora {

ContentView::ContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      deps_(dependencies),
      binder_(new StateBinder(deps_.state, this)),
      syncBanner_(new SyncStatusBanner(deps_.sync, deps_.main, this)) {
  syncBanner_->installEventFilter(this);
  widthAnimation_.setDuration(widthAnimationMs);
  widthAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&widthAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { applyWidth(value.toInt()); });
  connect(binder_, &StateBinder::refreshed, this, &ContentView::refresh);
  // A window gaining focus is the moment a refused alert can be tried again.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    if (window) showSignedOutAlert();
  });
  refresh();
}

ContentView::~ContentView() { widthAnimation_.stop(); }

int ContentView::windowWidth(const AppState& state) {
  if (!state.isLoggedIn()) return loggedOutWidth;
  return state.isExpanded() ? expandedWidth : compactWidth;
}

bool ContentView::isFlexibleWidth(const AppState& state) {
  return state.isLoggedIn() && !state.suspended() && state.isExpanded();
}

ContentView::SizeRule ContentView::sizeRule(const AppState& state) {
  const int width = windowWidth(state);
  if (!state.isLoggedIn()) return {.minWidth = width, .maxWidth = width, .background = Theme::cardBg};
  if (state.isMaximized() && state.maximizedSize()) {
    const QSize size(qRound(state.maximizedSize()->width), qRound(state.maximizedSize()->height));
    return {.minWidth = size.width(), .maxWidth = size.width(), .fixed = size, .background = Theme::cardBg};
  }
  return {.minWidth = width,
          .maxWidth = isFlexibleWidth(state) ? QWIDGETSIZE_MAX : width,
          .background = Theme::appBg};
}

void ContentView::refresh() {
  showContent();
  showOverlays();
  applySizeRule();
  place();
  update();
}

void ContentView::showContent() {
  AppState& state = deps_.state;
  if (!state.isLoggedIn()) {
    delete signedIn_;
    signedIn_ = nullptr;
    column_ = nullptr;
    header_ = nullptr;
    permissions_ = nullptr;
    dashboard_ = nullptr;
    suspended_ = nullptr;
    if (state.isRestoringSession()) {
      delete login_;
      login_ = nullptr;
      if (!signingIn_) {
        signingIn_ = new SigningInView(state, deps_.shell, this);
        signingIn_->show();
      }
      return;
    }
    delete signingIn_;
    signingIn_ = nullptr;
    if (!login_) {
      login_ = new LoginView(state, deps_.shell, this);
      login_->show();
    }
    return;
  }
  delete signingIn_;
  signingIn_ = nullptr;
  delete login_;
  login_ = nullptr;
  if (!signedIn_) {
    signedIn_ = new QWidget(this);
    // Banners come and go inside the column; the window's minimum follows.
    signedIn_->installEventFilter(this);
    column_ = new QVBoxLayout(signedIn_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_ = new HeaderBar(state, deps_.shell, true, signedIn_);
    permissions_ = new PermissionBannerStack(state, signedIn_);
    column_->addWidget(header_);
    column_->addWidget(permissions_);
    header_->show();
    signedIn_->show();
  }
  // A hidden stack takes no room in the column.
  permissions_->setVisible(!state.missingPermissions().empty());
  if (state.suspended() && !suspended_) {
    delete dashboard_;
    dashboard_ = nullptr;
    suspended_ = new SuspendedView(state, signedIn_);
    suspended_->footer()->installEventFilter(this);
    column_->addWidget(suspended_, 1);
    suspended_->show();  // now, so the column's minimum counts it
  } else if (!state.suspended() && !dashboard_) {
    delete suspended_;
    suspended_ = nullptr;
    dashboard_ = new DashboardView(state, deps_.main, icons_, signedIn_);
    dashboard_->sidebar()->footer()->installEventFilter(this);
    column_->addWidget(dashboard_, 1);
    dashboard_->show();
  }
}

void ContentView::showOverlays() {
  AppState& state = deps_.state;
  const auto& banner = state.banner();
  // The same banner keeps its toast and countdown; another id starts afresh
  // while the old toast fades away.
  if (toast_ && (!banner || banner->id != toast_->banner().id)) {
    toast_->removeEventFilter(this);
    toastIn_->leave();
    toast_ = nullptr;
    toastIn_ = nullptr;
  }
  if (banner && !toast_) {
    toast_ = new NotificationBanner(state, *banner, deps_.clock, this);
    toastIn_ = new ToastTransition(*toast_, toast_->shadowLayer(), this);
    toast_->installEventFilter(this);
    toast_->show();
  }
  if (state.isIdle() && !idle_) {
    idle_ = new IdleOverlayView(state, this);
    idle_->show();
  } else if (!state.isIdle() && idle_) {
    delete idle_;
    idle_ = nullptr;
  }
  if (state.isLoggingOut() && !logout_) {
    logout_ = new LogoutOverlay(this);
    logout_->show();
  } else if (!state.isLoggingOut() && logout_) {
    delete logout_;
    logout_ = nullptr;
  }
  // Later layers lie over earlier ones.
  for (QWidget* layer : std::initializer_list<QWidget*>{toast_, idle_, logout_, syncBanner_})
    if (layer) layer->raise();
}

void ContentView::applySizeRule() {
  rule_ = sizeRule(deps_.state);
  if (rule_.fixed) {
    widthAnimation_.stop();
    shownWindowWidth_ = windowWidth(deps_.state);
    setMinimumSize(*rule_.fixed);
    setMaximumSize(*rule_.fixed);
    return;
  }
  applyMinimumHeight();
  setMaximumHeight(QWIDGETSIZE_MAX);
  const int target = windowWidth(deps_.state);
  if (shownWindowWidth_ && *shownWindowWidth_ != target && isVisible()) {
    widthAnimation_.stop();
    widthAnimation_.setStartValue(width());
    widthAnimation_.setEndValue(target);
    shownWindowWidth_ = target;
    widthAnimation_.start();
    return;
  }
  shownWindowWidth_ = target;
  if (widthAnimation_.state() != QAbstractAnimation::Running) applyWidth(target);
}

// Any height the content can take: the header, the banners shown and the
// dashboard's 660, or what the login screen or "Signing in…" needs. The
// banners' text wraps, so their height is the one for the width the content
// has.
void ContentView::applyMinimumHeight() {
  if (rule_.fixed) return;
  QWidget* content = signedIn_;
  if (!content) content = login_;
  if (!content) content = signingIn_;
  if (!content) {
    setMinimumHeight(0);
    return;
  }
  int height = content->minimumSizeHint().height();
  if (QLayout* layout = content->layout(); layout && layout->hasHeightForWidth())
    height = std::max(height, layout->totalMinimumHeightForWidth(std::max(width(), rule_.minWidth)));
  setMinimumHeight(height);
}

// One step of the width: a flexible window may grow past it, any other is
// held to it exactly.
void ContentView::applyWidth(int width) {
  const bool growing = rule_.maxWidth == QWIDGETSIZE_MAX;
  setMinimumWidth(width);
  setMaximumWidth(growing ? QWIDGETSIZE_MAX : width);
}

void ContentView::place() {
  QRect content = rect();
  if (rule_.fixed) {
    content = QRect(QPoint(0, 0), *rule_.fixed);
    content.moveCenter(rect().center());
  }
  if (login_) login_->setGeometry(content);
  if (signingIn_) signingIn_->setGeometry(content);
  if (signedIn_) signedIn_->setGeometry(content);
  if (toast_) {
    const QRect card = toast_->cardRect();
    toastIn_->setRestingPlace(
        {width() - toastInset - (card.x() + card.width()), height() - toastInset - (card.y() + card.height())});
  }
  if (idle_) idle_->setGeometry(rect());
  if (logout_) logout_->setGeometry(rect());
  syncBanner_->move((width() - syncBanner_->width()) / 2, syncBannerBottom() - syncBanner_->height());
}

// The sync card keeps its space above the window's bottom edge, or above the
// sidebar footer when it would lie over it: log out and refresh must stay in
// reach while a card shows, and at the compact width it would cover the
// whole footer.
int ContentView::syncBannerBottom() const {
  const QWidget* footer = sidebarFooter();
  if (!footer || footer->isHidden()) return height();
  const QRect area(footer->mapTo(this, QPoint(0, 0)), footer->size());
  const QRectF card = syncBanner_->cardRect().translated((width() - syncBanner_->width()) / 2, 0);
  if (area.right() < card.left() || area.left() > card.right()) return height();
  return std::min(height(), area.top());
}

QWidget* ContentView::sidebarFooter() const {
  if (dashboard_) return dashboard_->sidebar()->footer();
  if (suspended_) return suspended_->footer();
  return nullptr;
}

void ContentView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), rule_.background);
}

void ContentView::resizeEvent(QResizeEvent* event) {
  place();
  // Another width wraps the banners' text onto another number of lines.
  if (event->size().width() != event->oldSize().width()) applyMinimumHeight();
  QWidget::resizeEvent(event);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
  if (event->type() == QEvent::Resize && (watched == syncBanner_ || watched == toast_)) place();
  if (moved && watched == sidebarFooter()) place();
  if (event->type() == QEvent::LayoutRequest && watched == signedIn_) {
    // The column's own layout runs first, so its minimum is fresh.
    const bool handled = QWidget::eventFilter(watched, event);
    QMetaObject::invokeMethod(this, [this] { applyMinimumHeight(); }, Qt::QueuedConnection);
    return handled;
  }
  return QWidget::eventFilter(watched, event);
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  AppState& state = deps_.state;
  state.openMainWindowAction = [&shell = deps_.shell] { shell.openWindow("main"); };
  deps_.shell.startMiniTimer();
  // Also runs at once: a message left from before the window was shown.
  if (!messageWatch_)
    messageWatch_ = state.forcedLogoutMessage.subscribe([this](const auto&) { showSignedOutAlert(); });
}

void ContentView::showSignedOutAlert() {
  if (!deps_.state.forcedLogoutMessage()) return;
  deps_.main.async([self = QPointer<ContentView>(this)] {
    if (!self) return;
    AppState& state = self->deps_.state;
    const auto message = state.forcedLogoutMessage();
    if (!message) return;
    // Refused (another alert up, no main window on screen): the message
    // stays, and the next focus change or message tries again.
    self->deps_.shell.presentAlert("Signed out", *message, [weak = state.weak_from_this()] {
      if (const auto alive = weak.lock()) alive->forcedLogoutMessage.set(std::nullopt);
    });
  });
}

}  // namespace halvora
