#include "app/shell/ProductionShellServices.h"

#include "app/shell/LaunchAtLogin.h"
#include "core/health/FileDescriptors.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/KeychainStore.h"
#include "core/watchdog/HangEvidence.h"
#include "core/watchdog/MainThreadWatchdog.h"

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
  // The desktop notification service is not there yet: the log keeps it.
  Log::info("Notification: " + title + " — " + body);
}

bool ProductionShellServices::loginItemEnabled() { return LaunchAtLogin::isEnabled(); }

void ProductionShellServices::setLoginItem(bool enabled) { LaunchAtLogin::setEnabled(enabled); }

Task<void> ProductionShellServices::syncPendingForLogout(int, int) { co_return; }

void ProductionShellServices::flushKeychain() { KeychainStore::shared().flushDeferred(); }

}  // namespace halvora
