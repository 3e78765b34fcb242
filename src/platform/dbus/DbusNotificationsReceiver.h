#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/notify/DesktopNotifications.h"

namespace halvora {

// The QObject behind DbusNotifications: owns the bus connection, receives
// the server's signals in its slots and keeps the actions of shown notices.
class DbusNotificationsReceiver final : public QObject {
  Q_OBJECT

 public:
  DbusNotificationsReceiver();
  ~DbusNotificationsReceiver() override;

  bool hasBus() const { return connection_.isConnected(); }
  void capabilities(DesktopNotifications::CapabilitiesDone done);
  void post(const DesktopNotifications::Notice& notice, DesktopNotifications::PostDone done);
  void watchActions(std::function<void(const std::string& action)> onAction);

 private slots:
  void actionInvoked(uint id, const QString& actionKey);
  void notificationClosed(uint id, uint reason);

 private:
  QString connectionName_;
  QDBusConnection connection_;
  std::function<void(const std::string&)> onAction_;
  std::map<std::uint32_t, std::string> actions_;  // by notification id, while shown
};

}  // namespace halvora
