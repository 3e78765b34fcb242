#pragma once

#include <cstdint>
#include <memory>

#include "platform/dispatch/Executor.h"

namespace halvora {

class Notifier;
class PowerSource;
class PreferencesStore;

// Reminds the user every few minutes that no timer is running: while the
// reminder is switched on, no timer runs, the user is not idle and the
// screen is not locked, it posts "You're not tracking time. Start a timer to
// log your work." at the period set in the preferences. Every change of a
// condition starts a full period afresh. Main thread only; lock notices
// from the session's lock watcher are handed to it.
class NoActivityAlertService {
 public:
  struct Dependencies {
    PreferencesStore& preferences;
    Notifier& notifier;
    Executor& main;
    // Watched for screen lock and unlock for the life of the service.
    PowerSource& lockSource;
  };

  // On the process-wide preferences, notifications, main executor and a
  // D-Bus lock watcher of its own; never destroyed.
  static NoActivityAlertService& shared();

  // Starts watching the screen lock, then loads the preferences. At start
  // the screen counts as unlocked, whatever its real state.
  explicit NoActivityAlertService(Dependencies dependencies);
  ~NoActivityAlertService();
  NoActivityAlertService(const NoActivityAlertService&) = delete;
  NoActivityAlertService& operator=(const NoActivityAlertService&) = delete;

  // Reads the reminder's switch and period again and reschedules.
  void reloadPrefs();
  // The application's tracking and idle flags, every time either changes.
  void update(bool isTracking, bool isIdle);

 private:
  void setScreenLocked(bool locked);
  void reschedule();
  void fire();

  Dependencies deps_;
  bool enabled_ = true;
  std::int64_t minutes_ = 1;
  bool isTracking_ = false;
  bool isIdle_ = false;
  bool isScreenLocked_ = false;
  TimerHandle timer_;
  std::shared_ptr<NoActivityAlertService*> alive_;
};

}  // namespace halvora
