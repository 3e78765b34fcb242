#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/report/ErrorReport.h"
#include "core/watchdog/RestartEvidence.h"
#include "platform/dispatch/Task.h"

namespace halvora {

// The services the application delegate starts at launch and winds down at
// quit, one call each. Production goes to the process-wide services; tests
// record the calls. Main thread, except where said.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Main-thread watchdog.
  virtual void startWatchdog() = 0;
  virtual void setWatchdogTerminating() = 0;
  // The marker a self-restart after a hang leaves, and what it gathered.
  virtual std::filesystem::path hangMarker() = 0;
  virtual RestartEvidence restartEvidence() = 0;

  // Descriptors: the soft limit before and after a raise, and the watch.
  virtual std::pair<std::uint64_t, std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted) = 0;
  virtual void startDescriptorWatch() = 0;

  virtual void report(const ErrorReport& report) = 0;

  // App services.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  virtual void startSyncStatus() = 0;
  virtual void requestNotificationAuthorization() = 0;
  virtual void reloadReminderPreferences() = 0;
  // Preferences, read at the moment of the call.
  virtual bool autoStart() = 0;
  virtual bool closeToTray() = 0;

  // The login item; called from a worker thread.
  virtual bool loginItemEnabled() = 0;
  virtual void setLoginItem(bool enabled) = 0;

  // The quit: stop the timer, the logout upload, the live channel, and the
  // keychain's held writes (blocking; called on a thread of its own).
  virtual void stopTracker() = 0;
  virtual Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) = 0;
  virtual void disconnectSocket() = 0;
  virtual void flushKeychain() = 0;
};

}  // namespace halvora
