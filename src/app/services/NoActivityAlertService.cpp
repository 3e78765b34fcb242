#include "app/services/NoActivityAlertService.h"

#include <chrono>

#include "app/services/NotificationService.h"
#include "app/services/PreferencesStore.h"
#include "platform/dbus/DbusPowerSource.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {

NoActivityAlertService& NoActivityAlertService::shared() {
  static NoActivityAlertService* instance = [] {
    static DbusPowerSource* lockWatcher = new DbusPowerSource();
    return new NoActivityAlertService(Dependencies{.preferences = PreferencesStore::shared(),
                                                   .notifier = NotificationService::shared(),
                                                   .main = MainExecutor::shared(),
                                                   .lockSource = *lockWatcher});
  }();
  return *instance;
}

NoActivityAlertService::NoActivityAlertService(Dependencies dependencies)
    : deps_(dependencies), alive_(std::make_shared<NoActivityAlertService*>(this)) {
  // Only the lock notices matter here; a machine without logind still has
  // the screensaver's.
  deps_.lockSource.start({.prepareForSleep = nullptr,
                          .lockChanged = [&main = deps_.main, weak = std::weak_ptr<NoActivityAlertService*>(alive_)](
                                             bool locked) {
                            main.async([weak, locked] {
                              if (auto self = weak.lock()) (*self)->setScreenLocked(locked);
                            });
                          },
                          .sleepUnobserved = nullptr});
  reloadPrefs();
}

NoActivityAlertService::~NoActivityAlertService() {
  deps_.lockSource.stop();
  timer_.cancel();
}

void NoActivityAlertService::reloadPrefs() {
  enabled_ = deps_.preferences.noActivityAlert();
  minutes_ = PreferencesStore::clampMinutes(deps_.preferences.noActivityAlertMinutes());
  reschedule();
}

void NoActivityAlertService::update(bool isTracking, bool isIdle) {
  isTracking_ = isTracking;
  isIdle_ = isIdle;
  reschedule();
}

void NoActivityAlertService::setScreenLocked(bool locked) {
  isScreenLocked_ = locked;
  reschedule();
}

void NoActivityAlertService::reschedule() {
  timer_.cancel();
  timer_ = {};
  if (!enabled_ || isTracking_ || isIdle_ || isScreenLocked_) return;
  const Millis period = std::chrono::minutes(minutes_);
  timer_ = deps_.main.repeating(period, period, [&main = deps_.main, weak = std::weak_ptr<NoActivityAlertService*>(alive_)] {
    // One more hop, so a change queued before the run (a timer that just
    // started) is seen first.
    main.async([weak] {
      if (auto self = weak.lock()) (*self)->fire();
    });
  });
}

void NoActivityAlertService::fire() {
  if (!enabled_ || isTracking_ || isIdle_ || isScreenLocked_) {
    reschedule();
    return;
  }
  deps_.notifier.notify("Halvora", "You're not tracking time. Start a timer to log your work.");
}

}  // namespace halvora
