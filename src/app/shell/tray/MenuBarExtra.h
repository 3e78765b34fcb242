#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include "app/shell/tray/MenuBarContent.h"
#include "app/shell/tray/MenuBarLabel.h"
#include "app/state/Subscription.h"
#include "app/views/StateBinder.h"

namespace halvora {

// The agent's tray item for the whole life of the process: MenuBarLabel's
// image as the icon and its text as the tooltip (rewritten at every clock
// write, once a second while tracking), MenuBarContent's menu on a left
// click and on the context request. Without a tray host it warns once and
// stays ready: Qt embeds the icon in a tray that appears later. Main thread
// only.
class MenuBarExtra : public QObject {
 public:
  explicit MenuBarExtra(MenuBarContent::Dependencies dependencies);

  QSystemTrayIcon& trayIcon() { return trayIcon_; }
  MenuBarContent& content() { return content_; }
  // The label as the state makes it now.
  MenuBarLabel label() const;

 private:
  void updateLabel();
  void activated(QSystemTrayIcon::ActivationReason reason);

  AppState& state_;
  MenuBarContent content_;
  QSystemTrayIcon trayIcon_;
  StateBinder binder_;
  Subscription clockSubscription_;
  bool tracking_ = false;
};

}  // namespace halvora
