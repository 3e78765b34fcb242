#include "platform/dbus/LogindSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantList>

#include <unistd.h>

namespace halvora {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusMessage call(const QDBusConnection& system, int timeoutMs, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(login1, path, interface, method);
  message.setArguments(arguments);
  return system.call(message, QDBus::Block, timeoutMs);
}

// The object path a manager method answers with; empty on an error ("no
// such session", "no session for this process").
QString pathOf(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().at(0).value<QDBusObjectPath>().path();
}

// The User object's Display: (session id, session path), with the path "/"
// when the user has no graphical session.
QString displaySessionPath(const QDBusConnection& system, int timeoutMs) {
  const QString user = pathOf(call(system, timeoutMs, managerPath, managerInterface, QStringLiteral("GetUser"),
                                   {static_cast<uint>(getuid())}));
  if (user.isEmpty()) return {};
  const QDBusMessage reply =
      call(system, timeoutMs, user, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
           {QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Display")});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const QVariant display = reply.arguments().at(0).value<QDBusVariant>().variant();
  if (!display.canConvert<QDBusArgument>()) return {};
  const auto structure = display.value<QDBusArgument>();
  if (structure.currentType() != QDBusArgument::StructureType) return {};
  QString id;
  QDBusObjectPath path;
  structure.beginStructure();
  structure >> id >> path;
  structure.endStructure();
  return path.path() == QLatin1String("/") ? QString() : path.path();
}

}  // namespace

QString logindSessionPath(const QDBusConnection& system, int timeoutMs) {
  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
  if (!id.isEmpty()) {
    const QString path = pathOf(call(system, timeoutMs, managerPath, managerInterface, QStringLiteral("GetSession"), {id}));
    if (!path.isEmpty()) return path;
  }
  if (QString path = displaySessionPath(system, timeoutMs); !path.isEmpty()) return path;
  return pathOf(call(system, timeoutMs, managerPath, managerInterface, QStringLiteral("GetSessionByPID"),
                     {static_cast<uint>(getpid())}));
}

}  // namespace halvora
