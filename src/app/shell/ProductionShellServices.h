#pragma once

#include "app/shell/ShellServices.h"

namespace halvora {

// The shell's services in the running agent. The watchdog, the descriptor
// watch, error reports, the login item and the keychain are the real ones;
// the tracker, the live channel, notifications, the sync status, the
// reminder and the preferences are reached here once those services exist,
// and until then answer with the preferences' defaults and do nothing.
class ProductionShellServices final : public ShellServices {
 public:
  void startWatchdog() override;
  void setWatchdogTerminating() override;
  std::filesystem::path hangMarker() override;
  RestartEvidence restartEvidence() override;
  std::pair<std::uint64_t, std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted) override;
  void startDescriptorWatch() override;
  void report(const ErrorReport& report) override;
  void notify(const std::string& title, const std::string& body) override;
  void startSyncStatus() override {}
  void requestNotificationAuthorization() override {}
  void reloadReminderPreferences() override {}
  bool autoStart() override { return true; }
  bool closeToTray() override { return true; }
  bool loginItemEnabled() override;
  void setLoginItem(bool enabled) override;
  void stopTracker() override {}
  Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) override;
  void disconnectSocket() override {}
  void flushKeychain() override;
};

}  // namespace halvora
