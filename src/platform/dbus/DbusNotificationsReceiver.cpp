#include "platform/dbus/DbusNotificationsReceiver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace halvora {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The action key the servers report for a click on the notice itself.
const QString defaultAction = QStringLiteral("default");
constexpr int callTimeoutMs = 10'000;

QString connectionName() {
  // A connection of its own per client: the shared default one would keep
  // the first bus address the process ever saw.
  static std::atomic<int> serial{0};
  return QStringLiteral("halvora-notifications-") + QString::number(getpid()) + QLatin1Char('-') +
         QString::number(++serial);
}

// Calls `method` and hands the reply to `done` on this thread's event loop.
void callAsync(const QDBusConnection& connection, QObject* context, const QDBusMessage& call,
               std::function<void(const QDBusMessage& reply)> done) {
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, callTimeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     done(finished->reply());
                   });
}

}  // namespace

DbusNotificationsReceiver::DbusNotificationsReceiver()
    : connectionName_(connectionName()),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {}

DbusNotificationsReceiver::~DbusNotificationsReceiver() { QDBusConnection::disconnectFromBus(connectionName_); }

void DbusNotificationsReceiver::capabilities(DesktopNotifications::CapabilitiesDone done) {
  const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
  callAsync(connection_, this, call, [done = std::move(done)](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      done(std::nullopt, (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
      return;
    }
    std::vector<std::string> capabilities;
    for (const QString& capability : reply.arguments().at(0).toStringList())
      capabilities.push_back(capability.toStdString());
    done(std::move(capabilities), {});
  });
}

void DbusNotificationsReceiver::post(const DesktopNotifications::Notice& notice, DesktopNotifications::PostDone done) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  QStringList actions;
  if (notice.action) actions << defaultAction << QStringLiteral("Open");
  QVariantMap hints;
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  call << QStringLiteral("Halvora") << 0u << QStringLiteral("halvora") << QString::fromStdString(notice.title)
       << QString::fromStdString(notice.body) << actions << hints << -1;
  callAsync(connection_, this, call,
            [this, action = notice.action, done = std::move(done)](const QDBusMessage& reply) {
              if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                done((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
                return;
              }
              if (action) actions_[reply.arguments().at(0).toUInt()] = *action;
              done(std::nullopt);
            });
}

void DbusNotificationsReceiver::watchActions(std::function<void(const std::string& action)> onAction) {
  onAction_ = std::move(onAction);
  // Naming the service makes QtDBus accept the signals only from its owner.
  connection_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
  connection_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
}

void DbusNotificationsReceiver::actionInvoked(uint id, const QString& actionKey) {
  const auto found = actions_.find(id);
  if (found == actions_.end() || actionKey != defaultAction || !onAction_) return;
  onAction_(found->second);
}

void DbusNotificationsReceiver::notificationClosed(uint id, uint) { actions_.erase(id); }

}  // namespace halvora
