#include "platform/dbus/DbusPowerReceiver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

#include <unistd.h>

#include "platform/dbus/LogindSession.h"

namespace halvora {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
constexpr int callTimeoutMs = 5000;

// The screensavers that announce the screen lock on the session bus: the
// freedesktop one, and GNOME's, which offers only its own name.
struct ScreenSaver {
  const char* service;
  const char* path;
};
constexpr ScreenSaver screenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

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
  // Work still queued never ran: the connections are let go here, now that
  // nothing else uses them.
  disconnectBuses();
}

void DbusPowerReceiver::onThread(std::function<void()> work) {
  if (QThread::currentThread() == &thread_) work();
  else QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void DbusPowerReceiver::start(PowerSource::Handlers handlers) {
  {
    std::lock_guard lock(deliveryMutex_);
    listening_ = true;
  }
  onThread([this, handlers = std::move(handlers)]() mutable {
    handlers_ = std::move(handlers);
    connectBuses();
  });
}

void DbusPowerReceiver::stop() {
  {
    std::lock_guard lock(deliveryMutex_);
    listening_ = false;
  }
  onThread([this] { disconnectBuses(); });
}

void DbusPowerReceiver::deliver(const std::function<void()>& call) {
  std::lock_guard lock(deliveryMutex_);
  if (listening_) call();
}

void DbusPowerReceiver::connectBuses() {
  disconnectBuses();
  // Private connections, named per start: the shared default connections
  // would keep the first bus address a process ever saw.
  static std::atomic<int> serial{0};
  const QString suffix = QString::number(getpid()) + QLatin1Char('-') + QString::number(++serial);
  systemName_ = QStringLiteral("halvora-power-system-") + suffix;
  sessionName_ = QStringLiteral("halvora-power-session-") + suffix;

  QDBusConnection session = QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionName_);
  if (session.isConnected()) {
    for (const ScreenSaver& saver : screenSavers) {
      const QString service = QLatin1String(saver.service);
      session.connect(service, QLatin1String(saver.path), service, QStringLiteral("ActiveChanged"), this,
                      SLOT(screenSaverActiveChanged(bool)));
    }
  }
  QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemName_);
  if (!system.isConnected() || !system.interface()->isServiceRegistered(login1)) {
    deliver([this] {
      if (handlers_.sleepUnobserved) handlers_.sleepUnobserved();
    });
    return;
  }
  // Naming the service makes QtDBus accept the signal only from the name's
  // current owner.
  system.connect(login1, login1Path, managerInterface, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
  const QString path = logindSessionPath(system, callTimeoutMs);
  if (path.isEmpty()) return;
  system.connect(login1, path, sessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLock()));
  system.connect(login1, path, sessionInterface, QStringLiteral("Unlock"), this, SLOT(sessionUnlock()));
  system.connect(login1, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DbusPowerReceiver::disconnectBuses() {
  if (!systemName_.isEmpty()) QDBusConnection::disconnectFromBus(systemName_);
  if (!sessionName_.isEmpty()) QDBusConnection::disconnectFromBus(sessionName_);
  systemName_.clear();
  sessionName_.clear();
}

void DbusPowerReceiver::takeSleepInhibitor() {
  onThread([this] { takeInhibitorNow(); });
}

void DbusPowerReceiver::takeInhibitorNow() {
  QDBusConnection system(systemName_);
  if (systemName_.isEmpty() || !system.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, managerInterface, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Halvora") << QStringLiteral("Closing tracked time")
       << QStringLiteral("delay");
  const QDBusMessage reply = system.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  const auto descriptor = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
  if (descriptor.isValid()) inhibitor_ = descriptor;
}

void DbusPowerReceiver::releaseSleepInhibitor() {
  // Closes our copy: logind lets the sleep go on.
  onThread([this] { inhibitor_ = QDBusUnixFileDescriptor(); });
}

void DbusPowerReceiver::prepareForSleep(bool sleeping) {
  deliver([&] {
    if (handlers_.prepareForSleep) handlers_.prepareForSleep(sleeping);
  });
}

void DbusPowerReceiver::deliverLock(bool locked) {
  deliver([&] {
    if (handlers_.lockChanged) handlers_.lockChanged(locked);
  });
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
