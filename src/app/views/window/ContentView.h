#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "app/state/Subscription.h"
#include "app/views/sidebar/ProjectIconLoader.h"

class QVBoxLayout;

namespace halvora {

class AppState;
class Clock;
class DashboardView;
class Executor;
class HeaderBar;
class IdleOverlayView;
class LoginView;
class LogoutOverlay;
class NotificationBanner;
class PermissionBannerStack;
class ShellSeam;
class SigningInView;
class StateBinder;
class SuspendedView;
class SyncStatus;
class SyncStatusBanner;
class ToastTransition;

// The main window's content: "Signing in…" while the stored session is
// read at start, then the login screen, or the header, the
// permission banners and the dashboard (the suspended screen while the
// account is suspended); over them the toast, the idle overlay, the logout
// overlay and the sync status card, which floats above the sidebar footer
// where it would cover it. It sets the window's width rules for the
// three modes and the maximised window and animates width changes over
// 0.22 s. Each time it comes on screen it gives the state the action that
// reopens the main window and starts the mini timer; it shows the "Signed
// out" alert after a forced logout, retrying when a window gains focus.
class ContentView : public QWidget {
 public:
  struct Dependencies {
    AppState& state;
    ShellSeam& shell;
    Clock& clock;  // the toast's countdown
    SyncStatus& sync;
    Executor& main;
  };

  // How wide and high the content may be. `fixed` holds an exact size (the
  // maximised window with a stored size).
  struct SizeRule {
    int minWidth = 0;
    int maxWidth = QWIDGETSIZE_MAX;
    std::optional<QSize> fixed{};
    QColor background;
    friend bool operator==(const SizeRule&, const SizeRule&) = default;
  };

  static constexpr int loggedOutWidth = 450;
  static constexpr int compactWidth = 482;
  static constexpr int expandedWidth = 1200;
  static constexpr int widthAnimationMs = 220;
  static constexpr int toastInset = 16;

  explicit ContentView(Dependencies dependencies, QWidget* parent = nullptr);
  ~ContentView() override;

  static int windowWidth(const AppState& state);
  static bool isFlexibleWidth(const AppState& state);
  static SizeRule sizeRule(const AppState& state);

  void refresh();

  LoginView* login() const { return login_; }
  SigningInView* signingIn() const { return signingIn_; }
  QWidget* signedIn() const { return signedIn_; }
  HeaderBar* header() const { return header_; }
  PermissionBannerStack* permissions() const { return permissions_; }
  DashboardView* dashboard() const { return dashboard_; }
  SuspendedView* suspendedView() const { return suspended_; }
  NotificationBanner* toast() const { return toast_; }
  // The current toast's entrance; none without a toast.
  ToastTransition* toastTransition() const { return toastIn_; }
  IdleOverlayView* idleOverlay() const { return idle_; }
  LogoutOverlay* logoutOverlay() const { return logout_; }
  SyncStatusBanner* syncBanner() const { return syncBanner_; }
  QVariantAnimation& widthAnimation() { return widthAnimation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showContent();
  void showOverlays();
  void applySizeRule();
  void applyMinimumHeight();
  void applyWidth(int width);
  void place();
  int syncBannerBottom() const;
  QWidget* sidebarFooter() const;
  void showSignedOutAlert();

  Dependencies deps_;
  ProjectIconLoader icons_;
  StateBinder* binder_;
  LoginView* login_ = nullptr;
  SigningInView* signingIn_ = nullptr;
  QWidget* signedIn_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  HeaderBar* header_ = nullptr;
  PermissionBannerStack* permissions_ = nullptr;
  DashboardView* dashboard_ = nullptr;
  SuspendedView* suspended_ = nullptr;
  NotificationBanner* toast_ = nullptr;
  ToastTransition* toastIn_ = nullptr;
  IdleOverlayView* idle_ = nullptr;
  LogoutOverlay* logout_ = nullptr;
  SyncStatusBanner* syncBanner_;
  SizeRule rule_;
  std::optional<int> shownWindowWidth_;
  QVariantAnimation widthAnimation_;
  std::optional<Subscription> messageWatch_;
};

}  // namespace halvora
