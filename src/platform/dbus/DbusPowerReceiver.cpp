#include "platform/dbus/DbusPowerReceiver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>

#include <unistd.h>

namespace halvora {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
constexpr int callTimeoutMs = 5000;

}  // namespace

DbusPowerReceiver::DbusPowerReceiver() {
  thread_.setObjectName(QStringLiteral("Halvora.Power"));
  moveToThread(&thread_);
  thread_.start();
}

DbusPowerReceiver::~DbusPowerReceiver() {
  stop();
  thread_.quit();
  thread_.wait();
}

bool DbusPowerReceiver::start(PowerSource::Handlers handlers) {
  handlers_ = std::move(handlers);
  bool observed = false;
  QMetaObject::invokeMethod(this, [&] { observed = connectBuses(); }, Qt::BlockingQueuedConnection);
  listening_ = true;
  return observed;
}

void DbusPowerReceiver::stop() {
  listening_ = false;
  if (QThread::currentThread() == &thread_) disconnectBuses();
  else QMetaObject::invokeMethod(this, [this] { disconnectBuses(); }, Qt::BlockingQueuedConnection);
}

bool DbusPowerReceiver::connectBuses() {
  // Private connections, named per start: the shared default connections
  // would keep the first bus address a process ever saw.
  static std::atomic<int> serial{0};
  const QString suffix = QString::number(getpid()) + QLatin1Char('-') + QString::number(++serial);
  systemName_ = QStringLiteral("halvora-power-system-") + suffix;
  sessionName_ = QStringLiteral("halvora-power-session-") + suffix;

  QDBusConnection session = QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionName_);
  if (session.isConnected()) {
    session.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                    SLOT(screenSaverActiveChanged(bool)));
  }
  QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemName_);
  if (!system.isConnected() || !system.interface()->isServiceRegistered(login1)) return false;
  // Naming the service makes QtDBus accept the signal only from the name's
  // current owner.
  system.connect(login1, login1Path, managerInterface, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
  QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, managerInterface,
                                                     QStringLiteral("GetSessionByPID"));
  call << static_cast<uint>(getpid());
  const QDBusMessage reply = system.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
    if (!path.isEmpty()) {
      system.connect(login1, path, sessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLock()));
      system.connect(login1, path, sessionInterface, QStringLiteral("Unlock"), this, SLOT(sessionUnlock()));
      system.connect(login1, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
  }
  return true;
}

void DbusPowerReceiver::disconnectBuses() {
  if (!systemName_.isEmpty()) QDBusConnection::disconnectFromBus(systemName_);
  if (!sessionName_.isEmpty()) QDBusConnection::disconnectFromBus(sessionName_);
}

bool DbusPowerReceiver::takeSleepInhibitor() {
  QDBusConnection system(systemName_);
  if (!system.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, managerInterface, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Halvora") << QStringLiteral("Closing tracked time")
       << QStringLiteral("delay");
  const QDBusMessage reply = system.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const auto descriptor = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
  if (!descriptor.isValid()) return false;
  std::lock_guard lock(inhibitorMutex_);
  inhibitor_ = descriptor;
  return true;
}

void DbusPowerReceiver::releaseSleepInhibitor() {
  std::lock_guard lock(inhibitorMutex_);
  inhibitor_ = QDBusUnixFileDescriptor();  // closes our copy: logind lets the sleep go on
}

void DbusPowerReceiver::prepareForSleep(bool sleeping) {
  if (listening_ && handlers_.prepareForSleep) handlers_.prepareForSleep(sleeping);
}

void DbusPowerReceiver::deliverLock(bool locked) {
  if (listening_ && handlers_.lockChanged) handlers_.lockChanged(locked);
}

void DbusPowerReceiver::sessionLock() { deliverLock(true); }

void DbusPowerReceiver::sessionUnlock() { deliverLock(false); }

void DbusPowerReceiver::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                 const QStringList&) {
  if (interface == sessionInterface && changed.contains(QStringLiteral("LockedHint")))
    deliverLock(changed.value(QStringLiteral("LockedHint")).toBool());
}

void DbusPowerReceiver::screenSaverActiveChanged(bool active) { deliverLock(active); }

}  // namespace halvora
