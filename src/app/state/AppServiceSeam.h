#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/Task.h"

namespace halvora {

// The app services (live channel, notifications, reminder, self-update,
// sync status, preferences) as the application state uses them. Every
// callback is delivered on the main thread.
class AppServiceSeam {
 public:
  using Signal = std::function<void()>;
  using Text = std::function<void(const std::string&)>;
  using TaskEvent = std::function<void(std::int64_t taskId, const std::string& title)>;
  using Notice = std::function<void(const std::string& type, const std::string& title, const std::string& body,
                                    const std::optional<std::string>& action)>;

  virtual ~AppServiceSeam() = default;

  // Live channel.
  virtual void connectSocket(const std::string& token) = 0;
  virtual void disconnectSocket() = 0;
  virtual void updateSocketToken(const std::string& token) = 0;
  virtual void emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                        const std::optional<std::string>& projectTitle, const std::optional<std::string>& taskTitle) = 0;
  virtual void emitPause() = 0;
  virtual void setOnConnectionChange(std::function<void(bool connected)> callback) = 0;
  virtual void setOnProjectsRefresh(Signal callback) = 0;
  virtual void setOnStopTracker(Text callback) = 0;
  virtual void setOnTaskArchived(TaskEvent callback) = 0;
  virtual void setOnTaskClosedElsewhere(TaskEvent callback) = 0;
  virtual void setOnSocketForcedLogout(Text callback) = 0;
  virtual void setOnNotification(Notice callback) = 0;
  virtual void setOnSessionTakeover(Signal callback) = 0;

  // Notifications.
  virtual void notify(const std::string& title, const std::string& body, const std::optional<std::string>& action) = 0;
  virtual void setOnInAppBanner(std::function<void(const std::string& title, const std::string& body)> callback) = 0;
  virtual void setOnNotificationAction(Text callback) = 0;

  // The "not tracking" reminder.
  virtual void updateReminder(bool isTracking, bool isIdle) = 0;

  // Self-update.
  virtual Task<void> checkForUpdate() = 0;
  virtual void setOnUpdateError(Text callback) = 0;
  virtual void setOnUpdateInstalling(Text callback) = 0;

  // Sync status.
  virtual bool isOnline() = 0;
  virtual void setOnOnlineRestored(Signal callback) = 0;

  // Preferences read at each server notification.
  struct NotifyPreferences {
    bool projectAssign = true;
    bool projectUnassign = true;
    bool taskAssign = true;
    bool taskUnassign = true;
    bool taskCompleted = true;
  };
  virtual NotifyPreferences notifyPreferences() = 0;
};

}  // namespace halvora
