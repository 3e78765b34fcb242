#pragma once

#include "app/state/AppServiceSeam.h"

namespace halvora {

class NoActivityAlertService;
class NotificationService;
class PreferencesStore;
class SocketService;
class SyncStatus;
class UpdateService;

// The app services behind the state's AppServiceSeam. They all live on the
// main thread and deliver their callbacks there, so every call goes straight
// through.
class AppServiceAdapter final : public AppServiceSeam {
 public:
  struct Dependencies {
    SocketService& socket;
    NotificationService& notifications;
    NoActivityAlertService& reminder;
    SyncStatus& syncStatus;
    PreferencesStore& preferences;
    UpdateService& update;
  };

  explicit AppServiceAdapter(Dependencies dependencies) : deps_(dependencies) {}

  void connectSocket(const std::string& token) override;
  void disconnectSocket() override;
  void updateSocketToken(const std::string& token) override;
  void emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                const std::optional<std::string>& projectTitle, const std::optional<std::string>& taskTitle) override;
  void emitPause() override;
  void setOnConnectionChange(std::function<void(bool connected)> callback) override;
  void setOnProjectsRefresh(Signal callback) override;
  void setOnStopTracker(Text callback) override;
  void setOnTaskArchived(TaskEvent callback) override;
  void setOnTaskClosedElsewhere(TaskEvent callback) override;
  void setOnSocketForcedLogout(Text callback) override;
  void setOnNotification(Notice callback) override;
  void setOnSessionTakeover(Signal callback) override;

  void notify(const std::string& title, const std::string& body, const std::optional<std::string>& action) override;
  void setOnInAppBanner(std::function<void(const std::string& title, const std::string& body)> callback) override;
  void setOnNotificationAction(Text callback) override;

  void updateReminder(bool isTracking, bool isIdle) override;

  Task<void> checkForUpdate() override;
  void setOnUpdateError(Text callback) override;
  void setOnUpdateInstalling(Text callback) override;

  bool isOnline() override;
  void setOnOnlineRestored(Signal callback) override;

  NotifyPreferences notifyPreferences() override;

 private:
  Dependencies deps_;
};

}  // namespace halvora
