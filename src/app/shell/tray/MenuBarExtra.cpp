#include "app/shell/tray/MenuBarExtra.h"

#include <QCursor>

#include "app/state/AppState.h"
#include "core/log/Log.h"

namespace halvora {

MenuBarExtra::MenuBarExtra(MenuBarContent::Dependencies dependencies)
    : state_(dependencies.state), content_(std::move(dependencies)), binder_(state_) {
  tracking_ = state_.isTracking();
  trayIcon_.setIcon(label().image());
  trayIcon_.setContextMenu(&content_.menu());
  connect(&trayIcon_, &QSystemTrayIcon::activated, this, &MenuBarExtra::activated);
  connect(&binder_, &StateBinder::refreshed, this, &MenuBarExtra::updateLabel);
  clockSubscription_ = state_.clock().todaySeconds.subscribe([this](const std::int64_t&) { updateLabel(); });
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    Log::warn("No system tray: the tray menu appears once a tray host runs");
  trayIcon_.show();
}

MenuBarLabel MenuBarExtra::label() const {
  return {
      .todaySeconds = state_.todaySeconds(), .tracking = state_.isTracking(), .taskTitle = state_.trackingTaskTitle()};
}

void MenuBarExtra::updateLabel() {
  const MenuBarLabel now = label();
  if (now.tracking != tracking_) {
    tracking_ = now.tracking;
    trayIcon_.setIcon(now.image());
  }
  const QString tip = now.toolTip();
  if (tip != trayIcon_.toolTip()) trayIcon_.setToolTip(tip);
}

void MenuBarExtra::activated(QSystemTrayIcon::ActivationReason reason) {
  // The context request opens the context menu by itself. A left click
  // opens it under the icon when the tray says where that is.
  if (reason != QSystemTrayIcon::Trigger) return;
  const QRect icon = trayIcon_.geometry();
  content_.menu().popup(icon.isValid() ? icon.bottomLeft() + QPoint(0, 1) : QCursor::pos());
}

}  // namespace halvora
