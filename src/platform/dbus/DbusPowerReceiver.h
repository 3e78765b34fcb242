#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/power/PowerSource.h"

namespace halvora {

// The QObject behind DbusPowerSource: lives on its own QThread, whose event
// loop delivers the bus signals to its slots and runs, in the order asked,
// everything that waits for an answer from the buses.
class DbusPowerReceiver final : public QObject {
  Q_OBJECT

 public:
  DbusPowerReceiver();
  ~DbusPowerReceiver() override;

  void start(PowerSource::Handlers handlers);
  void stop();
  void takeSleepInhibitor();
  void releaseSleepInhibitor();

 private slots:
  void prepareForSleep(bool sleeping);
  void sessionLock();
  void sessionUnlock();
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void screenSaverActiveChanged(bool active);

 private:
  // Runs `work` on the receiver's thread: inline when called there, else
  // queued behind what was asked before.
  void onThread(std::function<void()> work);
  // On the receiver's thread: connects the buses and the signals.
  void connectBuses();
  void disconnectBuses();
  void takeInhibitorNow();
  // Calls a handler unless stopped; stop() waits for a call in progress.
  void deliver(const std::function<void()>& call);
  void deliverLock(bool locked);

  QThread thread_;
  // Set and read on the receiver's thread only.
  PowerSource::Handlers handlers_;
  QString systemName_;
  QString sessionName_;
  QDBusUnixFileDescriptor inhibitor_;
  // Held while a handler runs; recursive, since a handler may stop the
  // source.
  std::recursive_mutex deliveryMutex_;
  bool listening_ = false;
};

}  // namespace halvora
