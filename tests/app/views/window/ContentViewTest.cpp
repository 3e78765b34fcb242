#include "app/views/window/ContentView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPaintEvent>
#include <QWindow>

#include "app/services/SyncStatusHarness.h"
#include "app/views/LiveRowTime.h"
#include "app/views/StateBinder.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/idle/IdleOverlayView.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/login/LoginView.h"
#include "app/views/screens/SuspendedView.h"
#include "app/views/sidebar/LeftSidebar.h"
#include "app/views/sidebar/ProjectList.h"
#include "app/views/sidebar/ProjectRow.h"
#include "app/views/sidebar/SidebarFixture.h"
#include "app/views/sidebar/SidebarFooter.h"
#include "app/views/sidebar/TrackingCard.h"
#include "app/views/status/SyncStatusBanner.h"
#include "app/views/tasks/RightTaskPanel.h"
#include "app/views/window/DashboardView.h"
#include "app/views/window/HeaderBar.h"
#include "app/views/window/LogoutOverlay.h"
#include "app/views/window/NotificationBanner.h"
#include "app/views/window/PermissionBanner.h"
#include "app/views/window/PermissionBannerStack.h"
#include "app/views/window/ToastTransition.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using Rule = ContentView::SizeRule;
constexpr int kMax = QWIDGETSIZE_MAX;

// Every paint of a window's widgets, as regions of the window.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintLog() override { qApp->removeEventFilter(this); }

  QRegion painted;
  std::vector<QWidget*> widgets;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget == &window_ || window_.isAncestorOf(widget)) {
        painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&window_, QPoint(0, 0)));
        widgets.push_back(widget);
      }
    }
    return false;
  }

 private:
  QWidget& window_;
};

class ContentViewTest : public SidebarFixture {
 protected:
  ContentView& showRoot() {
    root = std::make_unique<ContentView>(ContentView::Dependencies{
        .state = *state, .shell = fake, .clock = clock, .sync = sync.status, .main = executor});
    root->resize(root->minimumSize());
    root->show();
    settle();
    finishWidthChange();
    return *root;
  }
  void finishWidthChange() {
    settle();
    QVariantAnimation& change = root->widthAnimation();
    if (change.state() == QAbstractAnimation::Running) change.setCurrentTime(change.duration());
    settle();
  }
  void focus(QWidget& window) {
    window.windowHandle()->requestActivate();
    settle();
  }
  // Sets the state, lets the root follow, and takes the window's picture.
  QImage picture(const std::string& name) {
    finishWidthChange();
    return grabAndSave(*root, name);
  }

  SyncStatusHarness sync;
  std::unique_ptr<ContentView> root;
};

TEST_F(ContentViewTest, SizeRuleTable) {
  const struct {
    const char* name;
    bool loggedIn, expanded, suspended, maximized;
    std::optional<WindowSize> stored;
    Rule rule;
  } cases[] = {
      {"signed out", false, true, false, false, std::nullopt, {450, 450, std::nullopt, Theme::cardBg}},
      {"compact", true, false, false, false, std::nullopt, {482, 482, std::nullopt, Theme::appBg}},
      {"expanded", true, true, false, false, std::nullopt, {1200, kMax, std::nullopt, Theme::appBg}},
      {"suspended expanded", true, true, true, false, std::nullopt, {1200, 1200, std::nullopt, Theme::appBg}},
      {"suspended compact", true, false, true, false, std::nullopt, {482, 482, std::nullopt, Theme::appBg}},
      {"maximised with a size", true, true, false, true, WindowSize{1512, 944},
       {1512, 1512, QSize(1512, 944), Theme::cardBg}},
      {"maximised without a size", true, true, false, true, std::nullopt, {1200, kMax, std::nullopt, Theme::appBg}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->isLoggedIn.set(c.loggedIn);
    state->isExpanded.set(c.expanded);
    state->suspended.set(c.suspended);
    state->isMaximized.set(c.maximized);
    state->maximizedSize.set(c.stored);
    EXPECT_EQ(ContentView::sizeRule(*state), c.rule);
  }
}

TEST_F(ContentViewTest, WindowSizesFollowTheModes) {
  listMany(6);
  state->isLoggedIn.set(false);
  ContentView& shown = showRoot();
  ASSERT_NE(shown.login(), nullptr);
  EXPECT_EQ(shown.width(), 450);
  EXPECT_EQ(shown.maximumWidth(), 450);
  picture("window-signed-out.png");

  state->isLoggedIn.set(true);
  settle();
  EXPECT_EQ(shown.login(), nullptr);
  ASSERT_NE(shown.dashboard(), nullptr);
  EXPECT_EQ(shown.widthAnimation().state(), QAbstractAnimation::Running);
  EXPECT_EQ(shown.widthAnimation().duration(), 220);
  EXPECT_EQ(shown.widthAnimation().endValue().toInt(), 482);
  const QImage compact = picture("window-compact.png");
  EXPECT_EQ(shown.width(), 482);
  EXPECT_EQ(shown.maximumWidth(), 482);
  EXPECT_GE(shown.height(), 56 + 660);
  EXPECT_EQ(shown.header()->geometry(), QRect(0, 0, 482, 56));
  EXPECT_FALSE(shown.permissions()->isVisible());
  EXPECT_EQ(shown.dashboard()->y(), 56) << "no missing permission: the stack takes no room";
  LeftSidebar& sidebar = *shown.dashboard()->sidebar();
  EXPECT_EQ(sidebar.width(), 482 - 16) << "compact: the sidebar fills the window";
  EXPECT_EQ(compact.pixelColor(3, 300), Theme::appBg);
  EXPECT_EQ(shown.dashboard()->taskPanel(), nullptr);

  state->isExpanded.set(true);
  settle();
  EXPECT_EQ(shown.widthAnimation().endValue().toInt(), 1200);
  picture("window-expanded.png");
  EXPECT_EQ(shown.width(), 1200);
  EXPECT_EQ(shown.minimumWidth(), 1200);
  EXPECT_EQ(shown.maximumWidth(), kMax) << "free to grow";
  EXPECT_EQ(sidebar.width(), 450);
  ASSERT_NE(shown.dashboard()->taskPanel(), nullptr);
  EXPECT_EQ(shown.dashboard()->taskPanel()->x(), 8 + 450 + 8);
  shown.resize(1400, shown.height());
  EXPECT_EQ(shown.width(), 1400);

  state->suspended.set(true);
  settle();
  finishWidthChange();
  ASSERT_NE(shown.suspendedView(), nullptr);
  EXPECT_EQ(shown.dashboard(), nullptr);
  EXPECT_EQ(shown.width(), 1200);
  EXPECT_EQ(shown.maximumWidth(), 1200);
  picture("window-suspended-expanded.png");
  state->isExpanded.set(false);
  finishWidthChange();
  EXPECT_EQ(shown.width(), 482);
  state->suspended.set(false);
  finishWidthChange();

  fake.screenFrame = WindowFrame{.x = 0, .y = 38, .width = 1512, .height = 944};
  state->toggleMaximized();
  finishWidthChange();
  EXPECT_EQ(shown.size(), QSize(1512, 944));
  EXPECT_EQ(shown.minimumSize(), shown.maximumSize());
  ASSERT_NE(shown.dashboard(), nullptr);
  EXPECT_NE(shown.dashboard()->taskPanel(), nullptr) << "maximised counts as expanded";
  const QImage maximised = picture("window-maximised.png");
  EXPECT_EQ(shown.signedIn()->geometry(), QRect(0, 0, 1512, 944));
  state->toggleMaximized();
  finishWidthChange();
  EXPECT_EQ(shown.width(), 482);
  EXPECT_EQ(shown.dashboard()->taskPanel(), nullptr);

  // A logout while expanded animates back to 450.
  state->isExpanded.set(true);
  finishWidthChange();
  state->isLoggedIn.set(false);
  settle();
  EXPECT_EQ(shown.widthAnimation().startValue().toInt(), 1200);
  EXPECT_EQ(shown.widthAnimation().endValue().toInt(), 450);
  finishWidthChange();
  EXPECT_EQ(shown.width(), 450);
}

TEST_F(ContentViewTest, PermissionBannersTakeRoomOnlyWhenShown) {
  ContentView& shown = showRoot();
  state->flagPermissionMissing(PermissionKind::screenRecording);
  settle();
  ASSERT_TRUE(shown.permissions()->isVisible());
  EXPECT_GT(shown.permissions()->height(), 0);
  EXPECT_EQ(shown.dashboard()->y(), 56 + shown.permissions()->height());
  EXPECT_GT(shown.minimumHeight(), 56 + 660) << "the window's minimum follows";
  EXPECT_GE(shown.dashboard()->height(), 660);
  picture("window-permission.png");
}

// The banners' text wraps to the window's width: at its minimum height the
// window still holds the whole dashboard, footer included.
TEST_F(ContentViewTest, TheMinimumHeightHoldsWrappedBannersAtEachWidth) {
  for (const bool expanded : {false, true}) {
    for (std::size_t count = 1; count <= allPermissionKinds.size(); ++count) {
      SCOPED_TRACE((expanded ? "expanded, " : "compact, ") + std::to_string(count) + " banner(s)");
      state->isExpanded.set(expanded);
      state->missingPermissions.set({});
      for (std::size_t i = 0; i < count; ++i) state->flagPermissionMissing(allPermissionKinds[i]);
      ContentView& shown = showRoot();
      shown.resize(shown.width(), shown.minimumHeight());
      settle();
      for (PermissionBanner* banner : shown.permissions()->banners())
        EXPECT_GE(banner->height(), banner->heightForWidth(banner->width())) << "no text cut";
      EXPECT_GE(shown.dashboard()->height(), DashboardView::minHeight);
      EXPECT_LE(shown.dashboard()->geometry().bottom(), shown.height() - 1);
      if (!expanded && count == 2) picture("window-two-permissions-compact.png");
    }
  }
}

TEST_F(ContentViewTest, OverlaysFollowBannerIdleAndLogout) {
  listMany(4);
  ContentView& shown = showRoot();
  EXPECT_EQ(shown.toast(), nullptr);
  fake.onInAppBanner("Task completed", "Design review moved to Done.");
  settle();
  QPointer<NotificationBanner> first = shown.toast();
  ASSERT_NE(first, nullptr);
  const std::string firstId = first->banner().id;
  // It rises 8 into place while fading in, 0.18 s ease-out.
  ToastTransition& entrance = *shown.toastTransition();
  EXPECT_EQ(entrance.duration(), 180);
  EXPECT_EQ(entrance.easingCurve().type(), QEasingCurve::OutCubic);
  entrance.setCurrentTime(0);
  const int risen = first->y();
  entrance.setCurrentTime(180);
  EXPECT_EQ(first->y(), risen - 8);
  const QRect card = first->cardRect().translated(first->pos());
  EXPECT_EQ(card.right() + 1, shown.width() - 16);
  EXPECT_EQ(card.bottom() + 1, shown.height() - 16);
  picture("toast-over-dashboard.png");
  // Only the card catches the pointer: beside it, the shadows' room lets
  // clicks and hovering through to the dashboard.
  const auto onToast = [&](QPoint at) {
    QWidget* hit = shown.childAt(at);
    return hit == first || first->isAncestorOf(hit);
  };
  EXPECT_TRUE(onToast(card.center()));
  for (const QPoint beside : {QPoint(card.left() - 8, card.center().y()), QPoint(card.center().x(), card.bottom() + 8),
                              QPoint(card.right() + 8, card.center().y()), QPoint(card.center().x(), card.top() - 6)}) {
    EXPECT_FALSE(onToast(beside)) << beside.x() << "," << beside.y();
    EXPECT_NE(shown.childAt(beside), first->shadowLayer());
  }

  state->banner.set(*state->banner());  // the same banner again
  settle();
  EXPECT_EQ(shown.toast(), first);
  fake.onInAppBanner("Second", "Another one.");
  settle();
  ASSERT_NE(shown.toast(), nullptr);
  EXPECT_NE(shown.toast(), first) << "a new id replaces the toast";
  EXPECT_NE(shown.toast()->banner().id, firstId);
  for (ToastTransition* fade : shown.findChildren<ToastTransition*>())
    if (fade->leaving()) fade->setCurrentTime(fade->duration());
  EXPECT_TRUE(first.isNull()) << "the old toast is gone once faded out";
  state->banner.set(std::nullopt);
  settle();
  EXPECT_EQ(shown.toast(), nullptr);

  state->setIsIdle(true);
  settle();
  ASSERT_NE(shown.idleOverlay(), nullptr);
  EXPECT_EQ(shown.idleOverlay()->geometry(), shown.rect()) << "over the header too";
  state->setIsIdle(false);
  settle();
  EXPECT_EQ(shown.idleOverlay(), nullptr);

  state->isLoggingOut.set(true);
  settle();
  ASSERT_NE(shown.logoutOverlay(), nullptr);
  EXPECT_EQ(shown.logoutOverlay()->geometry(), shown.rect());
  EXPECT_EQ(shown.logoutOverlay()->title()->text(), QString::fromUtf8("Signing out\u2026"));
  EXPECT_EQ(shown.logoutOverlay()->detail()->text(), "Saving your tracked time");
  const QImage dimmed = picture("logout-overlay.png");
  // appBg under black at 0.55.
  EXPECT_LE(colorDistance(dimmed.pixelColor(3, 300), QColor::fromRgb(108, 108, 108)), 2);
  EXPECT_GT(shown.syncBanner()->y(), 0);
  state->isLoggingOut.set(false);
  settle();
  EXPECT_EQ(shown.logoutOverlay(), nullptr);
}

// A card that would lie over the sidebar footer floats above it instead:
// log out and refresh stay pressable while it shows, and so does the card.
TEST_F(ContentViewTest, TheSyncCardLeavesTheSidebarFooterInReach) {
  listMany(12);
  const struct {
    const char* name;
    bool expanded, suspended;
    int width;  // 0: the mode's own
    bool lifted;
    const char* png;
  } cases[] = {
      {"compact", false, false, 0, true, "sync-card-compact.png"},
      {"suspended compact", false, true, 0, true, "sync-card-suspended-compact.png"},
      {"expanded", true, false, 0, true, nullptr},
      {"expanded wide: clear of the sidebar", true, false, 1800, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->isExpanded.set(c.expanded);
    state->suspended.set(c.suspended);
    sync.status.apply({.phase = SyncPhase::error, .total = 3, .completed = 1, .pending = 2,
                       .message = "2 item(s) will retry automatically."});
    sync.main.runUntilIdle();
    ContentView& shown = showRoot();
    if (c.width) shown.resize(c.width, shown.height());
    settle();
    SyncStatusBanner& banner = *shown.syncBanner();
    banner.presenceAnimation().setCurrentTime(banner.presenceAnimation().duration());
    ASSERT_EQ(banner.kind(), SyncStatusBanner::Kind::error);
    SidebarFooter& footer =
        c.suspended ? *shown.suspendedView()->footer() : *shown.dashboard()->sidebar()->footer();
    const QRect area(footer.mapTo(&shown, QPoint(0, 0)), footer.size());
    const QRect card = banner.cardRect().toAlignedRect().translated(banner.pos());
    if (c.lifted) {
      EXPECT_EQ(card.bottom() + 1, area.top() - SyncStatusBanner::bottomSpace);
    } else {
      EXPECT_EQ(card.bottom() + 1, shown.height() - SyncStatusBanner::bottomSpace);
    }
    EXPECT_EQ(shown.childAt(card.center()), &banner) << "the card itself";
    for (UiButton* button : {footer.logoutButton(), footer.refreshButton()})
      EXPECT_EQ(shown.childAt(button->mapTo(&shown, button->rect().center())), static_cast<QWidget*>(button));
    if (c.png) picture(c.png);
  }
}

TEST_F(ContentViewTest, SignedOutAlertIsRetriedUntilDismissed) {
  fake.alertShown = false;
  state->forcedLogoutMessage.set("Your session ended on another device.");
  ContentView& shown = showRoot();
  const std::string alert = "presentAlert(Signed out, Your session ended on another device.)";
  // Shown, and the window gaining focus: each tries.
  const Calls first = calls();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.front(), "startMiniTimer");
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_EQ(first[i], alert);
  EXPECT_EQ(state->forcedLogoutMessage(), "Your session ended on another device.") << "refused: it stays";

  fake.alertShown = true;
  QWidget other;
  other.show();
  focus(other);
  focus(shown);
  const Calls retried = calls();
  ASSERT_FALSE(retried.empty()) << "a window gaining focus tries again";
  EXPECT_EQ(retried.back(), alert);
  ASSERT_TRUE(fake.alertDismiss);
  fake.alertDismiss();
  settle();
  EXPECT_EQ(state->forcedLogoutMessage(), std::nullopt);
  focus(other);
  focus(shown);
  EXPECT_EQ(calls(), Calls{}) << "no alert after the dismissal";

  state->forcedLogoutMessage.set("Signed in elsewhere.");
  settle();
  EXPECT_EQ(calls(), Calls{"presentAlert(Signed out, Signed in elsewhere.)"});
}

TEST_F(ContentViewTest, EachAppearanceStoresAFreshOpenActionAndStartsTheMiniTimer) {
  ContentView& shown = showRoot();
  EXPECT_EQ(calls(), Calls{"startMiniTimer"});
  ASSERT_TRUE(state->openMainWindowAction);
  state->openMainWindowAction();
  EXPECT_EQ(calls(), Calls{"openWindow(main)"});
  state->openMainWindowAction = nullptr;
  shown.hide();
  shown.show();
  settle();
  EXPECT_EQ(calls(), Calls{"startMiniTimer"});
  EXPECT_TRUE(state->openMainWindowAction);
}

TEST_F(ContentViewTest, AClockTickRepaintsOnlyTheTwoTimes) {
  listMany(200);
  state->selectedProjectId.set(7);
  runTimerOn(7, 5000);
  ContentView& shown = showRoot();
  LeftSidebar& sidebar = *shown.dashboard()->sidebar();
  ProjectRow* running = nullptr;
  for (ProjectRow* row : sidebar.list()->rows())
    if (row->running()) running = row;
  ASSERT_NE(running, nullptr);
  ASSERT_NE(running->liveTime(), nullptr);
  int refreshes = 0;
  for (StateBinder* binder : shown.findChildren<StateBinder*>())
    QObject::connect(binder, &StateBinder::refreshed, [&] { ++refreshes; });
  settle();
  refreshes = 0;

  PaintLog log(shown);
  state->setTodaySeconds(5001);
  settle();
  EXPECT_EQ(refreshes, 0);
  const QRegion times = QRegion(QRect(sidebar.card()->time()->mapTo(&shown, QPoint(0, 0)),
                                      sidebar.card()->time()->size())) +
                        QRegion(QRect(running->liveTime()->mapTo(&shown, QPoint(0, 0)), running->liveTime()->size()));
  EXPECT_FALSE(log.painted.isEmpty());
  EXPECT_EQ(log.painted.subtracted(times), QRegion()) << "painted outside the two times";
  EXPECT_NE(std::find(log.widgets.begin(), log.widgets.end(), running->liveTime()), log.widgets.end());
}

}  // namespace
}  // namespace halvora::test
