#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <mutex>

#include "platform/power/PowerSource.h"

namespace halvora {

// The QObject behind DbusPowerSource: lives on its own QThread, whose event
// loop delivers the bus signals to its slots.
class DbusPowerReceiver final : public QObject {
  Q_OBJECT

 public:
  DbusPowerReceiver();
  ~DbusPowerReceiver() override;

  bool start(PowerSource::Handlers handlers);
  void stop();
  bool takeSleepInhibitor();
  void releaseSleepInhibitor();

 private slots:
  void prepareForSleep(bool sleeping);
  void sessionLock();
  void sessionUnlock();
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void screenSaverActiveChanged(bool active);

 private:
  // Runs on the receiver's thread: connects the buses and the signals.
  bool connectBuses();
  void disconnectBuses();
  void deliverLock(bool locked);

  QThread thread_;
  PowerSource::Handlers handlers_;
  std::atomic<bool> listening_{false};
  QString systemName_;
  QString sessionName_;
  std::mutex inhibitorMutex_;
  QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace halvora
