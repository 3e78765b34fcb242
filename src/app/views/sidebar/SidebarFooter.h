#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/state/Subscription.h"

class QMessageBox;

namespace halvora {

class AppState;
class StateBinder;
class TextButton;
class UiButton;
class WrappingText;

// The small card at the foot of the sidebar (and of the suspended screen):
// who is signed in, a link to the web dashboard, and three icon buttons:
// log out (after a confirmation), refresh projects and tasks (its icon
// turns while the refresh runs) and expand or compact the window (only
// while tracking is possible).
class SidebarFooter : public QWidget {
 public:
  explicit SidebarFooter(AppState& state, QWidget* parent = nullptr);

  // Reads the state again: name, tooltips, enabled buttons, the expand icon.
  void refresh();

  WrappingText* name() const { return name_; }
  TextButton* dashboardLink() const { return dashboard_; }
  UiButton* logoutButton() const { return logout_; }
  UiButton* refreshButton() const { return refresh_; }
  UiButton* expandButton() const { return expand_; }
  // The logout confirmation while it is open.
  QMessageBox* confirmation() const;
  const QVariantAnimation& spin() const { return spin_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void confirmLogout();
  void refreshingChanged(bool refreshing);

  AppState& state_;
  StateBinder* binder_;
  WrappingText* name_;
  TextButton* dashboard_;
  UiButton* logout_;
  UiButton* refresh_;
  UiButton* expand_;
  QPointer<QMessageBox> confirmation_;
  QVariantAnimation spin_;
  // The last value seen: the spin follows changes, not every write.
  bool refreshing_;
  Subscription refreshingWatch_;
};

}  // namespace halvora
