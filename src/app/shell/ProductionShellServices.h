#pragma once

#include "app/shell/ShellServices.h"

namespace halvora {

class TrackerService;

// The shell's services in the running agent: the process-wide watchdog,
// descriptor watch, error reporter, login item, keychain, notifications,
// sync status, reminder, preferences and live channel, and the agent's
// tracking engine.
class ProductionShellServices final : public ShellServices {
 public:
  explicit ProductionShellServices(TrackerService& tracker) : tracker_(tracker) {}

  void startWatchdog() override;
  void setWatchdogTerminating() override;
  std::filesystem::path hangMarker() override;
  RestartEvidence restartEvidence() override;
  std::pair<std::uint64_t, std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted) override;
  void startDescriptorWatch() override;
  void report(const ErrorReport& report) override;
  void notify(const std::string& title, const std::string& body) override;
  void startSyncStatus() override;
  void requestNotificationAuthorization() override;
  void reloadReminderPreferences() override;
  bool autoStart() override;
  bool closeToTray() override;
  bool loginItemEnabled() override;
  void setLoginItem(bool enabled) override;
  void stopTracker() override;
  Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) override;
  void disconnectSocket() override;
  void flushKeychain() override;

 private:
  TrackerService& tracker_;
};

}  // namespace halvora
