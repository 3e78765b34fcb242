#include "app/wiring/AppServiceAdapter.h"

#include <utility>

#include "app/services/NoActivityAlertService.h"
#include "app/services/NotificationService.h"
#include "app/services/PreferencesStore.h"
#include "app/services/SyncStatus.h"
#include "app/services/socket/SocketService.h"
#include "app/services/update/UpdateService.h"

namespace halvora {

void AppServiceAdapter::connectSocket(const std::string& token) { deps_.socket.connect(token); }

void AppServiceAdapter::disconnectSocket() { deps_.socket.disconnect(); }

void AppServiceAdapter::updateSocketToken(const std::string& token) { deps_.socket.updateToken(token); }

void AppServiceAdapter::emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                                 const std::optional<std::string>& projectTitle,
                                 const std::optional<std::string>& taskTitle) {
  deps_.socket.emitPlay(projectId, taskId, projectTitle, taskTitle);
}

void AppServiceAdapter::emitPause() { deps_.socket.emitPause(); }

void AppServiceAdapter::setOnConnectionChange(std::function<void(bool connected)> callback) {
  deps_.socket.onConnectionChange = std::move(callback);
}

void AppServiceAdapter::setOnProjectsRefresh(Signal callback) { deps_.socket.onProjectsRefresh = std::move(callback); }

void AppServiceAdapter::setOnStopTracker(Text callback) { deps_.socket.onStopTracker = std::move(callback); }

void AppServiceAdapter::setOnTaskArchived(TaskEvent callback) { deps_.socket.onTaskArchived = std::move(callback); }

void AppServiceAdapter::setOnTaskClosedElsewhere(TaskEvent callback) {
  deps_.socket.onTaskClosedElsewhere = std::move(callback);
}

void AppServiceAdapter::setOnSocketForcedLogout(Text callback) { deps_.socket.onForcedLogout = std::move(callback); }

void AppServiceAdapter::setOnNotification(Notice callback) { deps_.socket.onNotification = std::move(callback); }

void AppServiceAdapter::setOnSessionTakeover(Signal callback) { deps_.socket.onSessionTakeover = std::move(callback); }

void AppServiceAdapter::notify(const std::string& title, const std::string& body,
                               const std::optional<std::string>& action) {
  deps_.notifications.notify(title, body, action);
}

void AppServiceAdapter::setOnInAppBanner(std::function<void(const std::string& title, const std::string& body)> callback) {
  deps_.notifications.onInAppBanner = std::move(callback);
}

void AppServiceAdapter::setOnNotificationAction(Text callback) {
  deps_.notifications.onAction = std::move(callback);
}

void AppServiceAdapter::updateReminder(bool isTracking, bool isIdle) { deps_.reminder.update(isTracking, isIdle); }

Task<void> AppServiceAdapter::checkForUpdate() { return deps_.update.checkNow(); }

void AppServiceAdapter::setOnUpdateError(Text callback) { deps_.update.onError = std::move(callback); }

void AppServiceAdapter::setOnUpdateInstalling(Text callback) { deps_.update.onInstalling = std::move(callback); }

bool AppServiceAdapter::isOnline() { return deps_.syncStatus.isOnline(); }

void AppServiceAdapter::setOnOnlineRestored(Signal callback) { deps_.syncStatus.onOnlineRestored = std::move(callback); }

AppServiceSeam::NotifyPreferences AppServiceAdapter::notifyPreferences() {
  const PreferencesStore& prefs = deps_.preferences;
  return {.projectAssign = prefs.notifyProjectAssign(),
          .projectUnassign = prefs.notifyProjectUnassign(),
          .taskAssign = prefs.notifyTaskAssign(),
          .taskUnassign = prefs.notifyTaskUnassign(),
          .taskCompleted = prefs.notifyTaskCompleted()};
}

}  // namespace halvora
