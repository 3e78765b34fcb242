#include "app/shell/ProductionShellServices.h"

#include "app/services/NoActivityAlertService.h"
#include "app/services/NotificationService.h"
#include "app/services/PreferencesStore.h"
#include "app/services/SyncStatus.h"
#include "app/services/socket/SocketService.h"
#include "app/shell/LaunchAtLogin.h"
#include "core/health/FileDescriptors.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/KeychainStore.h"
#include "core/watchdog/HangEvidence.h"
#include "core/watchdog/MainThreadWatchdog.h"
#include "platform/dispatch/WorkerCall.h"
#include "tracker/engine/TrackerService.h"

namespace halvora {

void ProductionShellServices::startWatchdog() { MainThreadWatchdog::shared().start(); }

void ProductionShellServices::setWatchdogTerminating() { MainThreadWatchdog::shared().setTerminating(); }

std::filesystem::path ProductionShellServices::hangMarker() { return HangEvidence::hangMarkerURL(); }

RestartEvidence ProductionShellServices::restartEvidence() { return HangEvidence::restartEvidence(); }

std::pair<std::uint64_t, std::uint64_t> ProductionShellServices::raiseDescriptorLimit(std::uint64_t wanted) {
  return FileDescriptors::raiseLimit(wanted);
}

void ProductionShellServices::startDescriptorWatch() { FileDescriptors::startWatch(); }

void ProductionShellServices::report(const ErrorReport& report) { ErrorReporter::report(report); }

void ProductionShellServices::notify(const std::string& title, const std::string& body) {
  NotificationService::shared().notify(title, body);
}

void ProductionShellServices::startSyncStatus() { SyncStatus::shared(); }

void ProductionShellServices::requestNotificationAuthorization() { NotificationService::shared().requestAuthorization(); }

void ProductionShellServices::reloadReminderPreferences() { NoActivityAlertService::shared().reloadPrefs(); }

bool ProductionShellServices::autoStart() { return PreferencesStore::shared().autoStart(); }

bool ProductionShellServices::closeToTray() { return PreferencesStore::shared().closeToTray(); }

bool ProductionShellServices::loginItemEnabled() { return LaunchAtLogin::isEnabled(); }

void ProductionShellServices::setLoginItem(bool enabled) { LaunchAtLogin::setEnabled(enabled); }

void ProductionShellServices::stopTracker() { tracker_.stop(); }

Task<void> ProductionShellServices::syncPendingForLogout(int maxMillis, int minHoldMillis) {
  return onWorker([&tracker = tracker_, maxMillis, minHoldMillis] {
    tracker.syncPendingForLogout(maxMillis, minHoldMillis);
  });
}

void ProductionShellServices::disconnectSocket() { SocketService::shared().disconnect(); }

void ProductionShellServices::flushKeychain() { KeychainStore::shared().flushDeferred(); }

}  // namespace halvora
