#include "support/FakeAppServices.h"

#include <chrono>
#include <sstream>
#include <utility>

namespace halvora::test {
FakeAppServices::FakeAppServices(Executor& floorWrites, Clock& clock)
    : serverClock([&clock] { return clock.now(); }),
      services_{*this, *this, *this, *this, *this, *this, *this, *this, *this, floorWrites, *this,
                [this](int low, int high) {
                  log.add("random", low, high);
                  if (randomDraws.empty()) return low;
                  const int draw = randomDraws.front();
                  randomDraws.pop_front();
                  return draw;
                }} {}

// CoreRuntimeSeam
Task<void> FakeAppServices::clearStoredSession() {
  log.add("clearStoredSession");
  return clearStoredSessionReply.next();
}

// ServerApiSeam
Task<void> FakeAppServices::setForcedLogoutHandler(ForcedLogoutHandler handler) {
  log.add("setForcedLogoutHandler");
  forcedLogoutHandler = std::move(handler);
  return readyTask();
}
Task<void> FakeAppServices::setSessionChangedHandler(SessionChangedHandler handler) {
  log.add("setSessionChangedHandler");
  sessionChangedHandler = std::move(handler);
  return readyTask();
}
Task<bool> FakeAppServices::loadPersistedSession() {
  log.add("loadPersistedSession");
  return loadPersistedSessionReply.next();
}
Task<std::optional<std::string>> FakeAppServices::sessionToken() {
  log.add("sessionToken");
  return sessionTokenReply.next();
}
Task<std::optional<double>> FakeAppServices::sessionExpiresAtMs() {
  log.add("sessionExpiresAtMs");
  return sessionExpiresAtMsReply.next();
}
Task<std::optional<std::string>> FakeAppServices::currentName() {
  log.add("currentName");
  return currentNameReply.next();
}
Task<std::optional<std::string>> FakeAppServices::currentEmail() {
  log.add("currentEmail");
  return currentEmailReply.next();
}
Task<void> FakeAppServices::login(const std::string& username, const std::string& password) {
  log.add("login", username);  // the password stays out of the log
  loginPasswords.push_back(password);
  return loginReply.next();
}
Task<void> FakeAppServices::refresh() {
  log.add("refresh");
  return refreshReply.next();
}
Task<void> FakeAppServices::setSession(const std::optional<Session>& session) {
  log.add("setSession", session ? std::optional<std::string>("session") : std::nullopt);
  return setSessionReply.next();
}
Task<std::string> FakeAppServices::getSettings() {
  log.add("getSettings");
  return getSettingsReply.next();
}
Task<std::string> FakeAppServices::getProtected(const std::string& path, const std::optional<std::string>& query) {
  log.add("getProtected", path, query);
  return getProtectedReply.next();
}
Task<std::string> FakeAppServices::postProtected(const std::string& path, const nlohmann::json& json,
                                                 bool reportHTTPErrors) {
  log.add("postProtected", path, reportHTTPErrors);
  postedBodies.push_back(json);
  return postProtectedReply.next();
}
Task<std::string> FakeAppServices::getTasks(std::int64_t projectId, bool archived) {
  log.add("getTasks", projectId, archived);
  return getTasksReply.next();
}
Task<std::string> FakeAppServices::archiveTask(std::int64_t taskId, bool archived) {
  log.add("archiveTask", taskId, archived);
  return archiveTaskReply.next();
}
Task<std::string> FakeAppServices::completeTask(std::int64_t taskId, bool completed) {
  log.add("completeTask", taskId, completed);
  return completeTaskReply.next();
}
Task<std::string> FakeAppServices::moveTask(std::int64_t taskId, std::int64_t sectionId) {
  log.add("moveTask", taskId, sectionId);
  return moveTaskReply.next();
}
Task<std::string> FakeAppServices::createTask(std::int64_t projectId, const std::string& title) {
  log.add("createTask", projectId, title);
  return createTaskReply.next();
}
void FakeAppServices::markLoggedIn() { log.add("markLoggedIn"); }
void FakeAppServices::clearLoginMarker() { log.add("clearLoginMarker"); }

// StoreSeam
Task<std::size_t> FakeAppServices::queuedChunkCount() {
  log.add("queuedChunkCount");
  return queuedChunkCountReply.next();
}
Task<void> FakeAppServices::parkChunks(std::optional<std::int64_t> userId) {
  log.add("parkChunks", userId);
  return parkChunksReply.next();
}
Task<void> FakeAppServices::unparkChunks(std::optional<std::int64_t> userId) {
  log.add("unparkChunks", userId);
  return unparkChunksReply.next();
}
void FakeAppServices::enqueuePendingTask(const PendingTask& task) {
  log.add("enqueuePendingTask", task.localId);
  pendingTasks.push_back(task);
}
void FakeAppServices::removePendingTask(const std::string& localId) {
  log.add("removePendingTask", localId);
  std::erase_if(pendingTasks, [&](const PendingTask& task) { return task.localId == localId; });
}
std::vector<PendingTask> FakeAppServices::allPendingTasks() {
  log.add("allPendingTasks");
  return pendingTasks;
}
std::vector<PendingTask> FakeAppServices::pendingTasksForProject(std::int64_t projectId) {
  log.add("pendingTasksForProject", projectId);
  std::vector<PendingTask> found;
  for (const auto& task : pendingTasks) {
    if (task.projectId == projectId) found.push_back(task);
  }
  return found;
}
PlaceholderState FakeAppServices::placeholderState(std::int64_t placeholderId) {
  log.add("placeholderState", placeholderId);
  const auto found = placeholderStates.find(placeholderId);
  return found == placeholderStates.end() ? PlaceholderState::pending() : found->second;
}
void FakeAppServices::recordResolved(const std::string& localId, std::int64_t realId) {
  log.add("recordResolved", localId, realId);
}
void FakeAppServices::recordRefused(const std::string& localId) { log.add("recordRefused", localId); }
Task<void> FakeAppServices::parkPendingTasks(std::optional<std::int64_t> userId) {
  log.add("parkPendingTasks", userId);
  return parkPendingTasksReply.next();
}
Task<void> FakeAppServices::unparkPendingTasks(std::optional<std::int64_t> userId) {
  log.add("unparkPendingTasks", userId);
  return unparkPendingTasksReply.next();
}
Task<void> FakeAppServices::flush() {
  log.add("flush");
  return flushReply.next();
}
void FakeAppServices::setOnBeforeDrain(std::function<Task<void>()> hook) {
  log.add("setOnBeforeDrain");
  onBeforeDrain = std::move(hook);
}
void FakeAppServices::setOnServerToday(std::function<Task<void>(std::int64_t)> hook) {
  log.add("setOnServerToday");
  onServerToday = std::move(hook);
}
std::int64_t FakeAppServices::readFloor(const std::string& dayKey, std::optional<std::int64_t> userId) {
  logDiskCall("readFloor", dayKey, userId);
  return floorTotal;
}
StoreSeam::FloorRows FakeAppServices::readFloorRows(const std::string& dayKey, std::optional<std::int64_t> userId) {
  logDiskCall("readFloorRows", dayKey, userId);
  return floorRows;
}
void FakeAppServices::bumpScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                                 std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                                 std::optional<std::int64_t> taskId, std::int64_t taskSeconds) {
  logDiskCall("bumpScoped", dayKey, userId, seconds, projectId, projectSeconds, taskId, taskSeconds);
}
void FakeAppServices::rebase(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) {
  logDiskCall("rebase", dayKey, userId, seconds);
}
void FakeAppServices::rebaseScoped(const std::string& dayKey, std::optional<std::int64_t> userId,
                                   std::int64_t seconds, std::optional<std::int64_t> projectId,
                                   std::int64_t projectSeconds, std::optional<std::int64_t> taskId,
                                   std::int64_t taskSeconds) {
  logDiskCall("rebaseScoped", dayKey, userId, seconds, projectId, projectSeconds, taskId, taskSeconds);
}
void FakeAppServices::reconcileRows(const std::string& dayKey, std::optional<std::int64_t> userId,
                                    std::optional<std::int64_t> seconds,
                                    const std::map<std::string, std::int64_t>& projects) {
  logDiskCall("reconcileRows", dayKey, userId, seconds, projects.size());
  reconciledRows.push_back(projects);
}
void FakeAppServices::clearFloor() { logDiskCall("clearFloor"); }
void FakeAppServices::clearCheckpoint() { log.add("clearCheckpoint"); }
void FakeAppServices::saveProjects(const Objects& projects, std::int64_t todayTimes, const std::string& dayKey) {
  logDiskCall("saveProjects", projects.size(), todayTimes, dayKey);
  savedProjects.push_back(projects);
}
std::optional<StoreSeam::CachedProjects> FakeAppServices::loadProjects() {
  logDiskCall("loadProjects");
  return cachedProjects;
}
void FakeAppServices::saveTasks(const Objects& tasks, std::int64_t projectId) {
  logDiskCall("saveTasks", tasks.size(), projectId);
  savedTasks.push_back(tasks);
}
std::optional<StoreSeam::Objects> FakeAppServices::loadTasks(std::int64_t projectId) {
  logDiskCall("loadTasks", projectId);
  return cachedTasks;
}
void FakeAppServices::clearOfflineCache() { logDiskCall("clearOfflineCache"); }
Task<void> FakeAppServices::observePermission(Permission permission, bool granted) {
  log.add("observePermission", rawValue(permission), granted);
  return observePermissionReply.next();
}
Task<void> FakeAppServices::flushPermissionReports() {
  log.add("flushPermissionReports");
  return flushPermissionReportsReply.next();
}
Task<void> FakeAppServices::resetPermissionReports() {
  log.add("resetPermissionReports");
  return resetPermissionReportsReply.next();
}

// TrackerSeam
void FakeAppServices::start(std::int64_t projectId, std::optional<std::int64_t> taskId,
                            std::int64_t todayBaseSeconds) {
  log.add("start", projectId, taskId, todayBaseSeconds);
}
std::optional<std::int64_t> FakeAppServices::stop() {
  log.add("stop");
  return stopResult;
}
void FakeAppServices::resumeFromIdle() { log.add("resumeFromIdle"); }
void FakeAppServices::dismissIdle() { log.add("dismissIdle"); }
Task<std::int64_t> FakeAppServices::adoptAuthoritativeToday(std::int64_t seconds) {
  log.add("adoptAuthoritativeToday", seconds);
  return adoptAuthoritativeTodayReply.next();
}
Task<void> FakeAppServices::syncNow(int maxMillis) {
  log.add("syncNow", maxMillis);
  return syncNowReply.next();
}
Task<void> FakeAppServices::syncPendingForLogout(int maxMillis, int minHoldMillis) {
  log.add("syncPendingForLogout", maxMillis, minHoldMillis);
  return syncPendingForLogoutReply.next();
}
Task<std::int64_t> FakeAppServices::recoverIfNeeded() {
  log.add("recoverIfNeeded");
  return recoverIfNeededReply.next();
}
Task<std::int64_t> FakeAppServices::rebaseTodayFrom(Nanos dayStart) {
  // In milliseconds of uptime.
  log.add("rebaseTodayFrom", std::chrono::duration_cast<std::chrono::milliseconds>(dayStart).count());
  return rebaseTodayFromReply.next();
}
void FakeAppServices::retargetTask(std::int64_t placeholderId, std::int64_t realId) {
  log.add("retargetTask", placeholderId, realId);
}
void FakeAppServices::setIdleThreshold(std::int64_t seconds) {
  log.add("setIdleThreshold", seconds);
  idleThresholdSeconds = seconds;
}
void FakeAppServices::setScreenshotInterval(std::int64_t seconds) { log.add("setScreenshotInterval", seconds); }
bool FakeAppServices::screenshotsEnabled() {
  log.add("screenshotsEnabled");
  return screenshotsOn;
}
void FakeAppServices::setScreenshotsEnabled(bool enabled) { log.add("setScreenshotsEnabled", enabled); }
void FakeAppServices::setOnTick(Tick callback) {
  log.add("setOnTick");
  onTick = std::move(callback);
}
void FakeAppServices::setOnIdle(IdleStart callback) {
  log.add("setOnIdle");
  onIdle = std::move(callback);
}
void FakeAppServices::setOnResume(TrackerSeam::Signal callback) {
  log.add("setOnResume");
  onResume = std::move(callback);
}
void FakeAppServices::setOnStopped(TrackerSeam::Signal callback) {
  log.add("setOnStopped");
  onStopped = std::move(callback);
}
void FakeAppServices::setOnPresencePause(TrackerSeam::Signal callback) {
  log.add("setOnPresencePause");
  onPresencePause = std::move(callback);
}
void FakeAppServices::setOnPresenceResume(TrackerSeam::Signal callback) {
  log.add(callback ? "setOnPresenceResume" : "setOnPresenceResume(nil)");
  onPresenceResume = std::move(callback);
}
Task<bool> FakeAppServices::hasInputMonitoringPermission() {
  log.add("hasInputMonitoringPermission");
  return inputPermissionReply.next();
}
void FakeAppServices::setOnInputPermissionProblem(TrackerSeam::Signal callback) {
  log.add("setOnInputPermissionProblem");
  onInputPermissionProblem = std::move(callback);
}
void FakeAppServices::setOnWindowPermissionProblem(TrackerSeam::Signal callback) {
  log.add("setOnWindowPermissionProblem");
  onWindowPermissionProblem = std::move(callback);
}
void FakeAppServices::setOnWindowPermissionResolved(TrackerSeam::Signal callback) {
  log.add("setOnWindowPermissionResolved");
  onWindowPermissionResolved = std::move(callback);
}

// ScreenshotSeam
void FakeAppServices::setBlurPercent(int percent) { log.add("setBlurPercent", percent); }
void FakeAppServices::setAlertEnabled(bool enabled) { log.add("setAlertEnabled", enabled); }
void FakeAppServices::setOnScreenshotTaken(ScreenshotSeam::Signal callback) {
  log.add("setOnScreenshotTaken");
  onScreenshotTaken = std::move(callback);
}
void FakeAppServices::setOnPermissionDenied(ScreenshotSeam::Signal callback) {
  log.add("setOnPermissionDenied");
  onPermissionDenied = std::move(callback);
}
Task<bool> FakeAppServices::hasScreenRecordingPermission() {
  log.add("hasScreenRecordingPermission");
  return screenPermissionReply.next();
}
void FakeAppServices::parkPending(std::optional<std::int64_t> userId) { log.add("parkPending", userId); }
void FakeAppServices::unparkPending(std::optional<std::int64_t> userId) { log.add("unparkPending", userId); }
void FakeAppServices::sortStaged(std::optional<std::int64_t> userId) { log.add("sortStaged", userId); }

// AppServiceSeam
void FakeAppServices::connectSocket(const std::string& token) { log.add("connectSocket", token); }
void FakeAppServices::disconnectSocket() { log.add("disconnectSocket"); }
void FakeAppServices::updateSocketToken(const std::string& token) { log.add("updateSocketToken", token); }
void FakeAppServices::emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                               const std::optional<std::string>& projectTitle,
                               const std::optional<std::string>& taskTitle) {
  log.add("emitPlay", projectId, taskId, projectTitle, taskTitle);
}
void FakeAppServices::emitPause() { log.add("emitPause"); }
void FakeAppServices::setOnConnectionChange(std::function<void(bool)> callback) {
  log.add("setOnConnectionChange");
  onConnectionChange = std::move(callback);
}
void FakeAppServices::setOnProjectsRefresh(AppServiceSeam::Signal callback) {
  log.add("setOnProjectsRefresh");
  onProjectsRefresh = std::move(callback);
}
void FakeAppServices::setOnStopTracker(Text callback) {
  log.add("setOnStopTracker");
  onStopTracker = std::move(callback);
}
void FakeAppServices::setOnTaskArchived(TaskEvent callback) {
  log.add("setOnTaskArchived");
  onTaskArchived = std::move(callback);
}
void FakeAppServices::setOnTaskClosedElsewhere(TaskEvent callback) {
  log.add("setOnTaskClosedElsewhere");
  onTaskClosedElsewhere = std::move(callback);
}
void FakeAppServices::setOnSocketForcedLogout(Text callback) {
  log.add("setOnSocketForcedLogout");
  onSocketForcedLogout = std::move(callback);
}
void FakeAppServices::setOnNotification(Notice callback) {
  log.add("setOnNotification");
  onNotification = std::move(callback);
}
void FakeAppServices::setOnSessionTakeover(AppServiceSeam::Signal callback) {
  log.add("setOnSessionTakeover");
  onSessionTakeover = std::move(callback);
}
void FakeAppServices::notify(const std::string& title, const std::string& body,
                             const std::optional<std::string>& action) {
  log.add("notify", title, body, action);
}
void FakeAppServices::setOnInAppBanner(std::function<void(const std::string&, const std::string&)> callback) {
  log.add("setOnInAppBanner");
  onInAppBanner = std::move(callback);
}
void FakeAppServices::setOnNotificationAction(Text callback) {
  log.add("setOnNotificationAction");
  onNotificationAction = std::move(callback);
}
void FakeAppServices::updateReminder(bool isTracking, bool isIdle) { log.add("updateReminder", isTracking, isIdle); }
Task<void> FakeAppServices::checkForUpdate() {
  log.add("checkForUpdate");
  return checkForUpdateReply.next();
}
void FakeAppServices::setOnUpdateError(Text callback) {
  log.add("setOnUpdateError");
  onUpdateError = std::move(callback);
}
void FakeAppServices::setOnUpdateInstalling(Text callback) {
  log.add("setOnUpdateInstalling");
  onUpdateInstalling = std::move(callback);
}
bool FakeAppServices::isOnline() {
  log.add("isOnline");
  return online;
}
void FakeAppServices::setOnOnlineRestored(AppServiceSeam::Signal callback) {
  log.add("setOnOnlineRestored");
  onOnlineRestored = std::move(callback);
}
AppServiceSeam::NotifyPreferences FakeAppServices::notifyPreferences() {
  log.add("notifyPreferences");
  return preferences;
}

// ShellSeam
void FakeAppServices::showIdlePrompt() { log.add("showIdlePrompt"); }
void FakeAppServices::hideIdlePrompt() { log.add("hideIdlePrompt"); }
void FakeAppServices::unhideApplication() { log.add("unhideApplication"); }
void FakeAppServices::activateApplication() { log.add("activateApplication"); }
std::vector<std::optional<std::string>> FakeAppServices::windowIdentifiers() {
  log.add("windowIdentifiers");
  return windows;
}
void FakeAppServices::bringWindowToFront(std::size_t index) { log.add("bringWindowToFront", index); }
void FakeAppServices::openWindow(const std::string& id) { log.add("openWindow", id); }
void FakeAppServices::miniaturizeKeyWindow() { log.add("miniaturizeKeyWindow"); }
void FakeAppServices::closeKeyWindow() { log.add("closeKeyWindow"); }
bool FakeAppServices::openUrl(const std::string& url) {
  log.add("openUrl", url);
  return openUrlParses;
}
bool FakeAppServices::openSecretUrl(const std::string& url) {
  log.add("openSecretUrl", url);
  return openUrlParses;
}
std::optional<std::size_t> FakeAppServices::frontWindow() {
  log.add("frontWindow");
  return frontWindowIndex;
}
WindowFrame FakeAppServices::windowFrame(std::size_t index) {
  log.add("windowFrame", index);
  return windowFrames.at(index);
}
std::optional<WindowFrame> FakeAppServices::visibleScreenFrame(std::optional<std::size_t> window) {
  log.add("visibleScreenFrame", window);
  return screenFrame;
}
void FakeAppServices::setWindowFrame(std::size_t index, const WindowFrame& frame) {
  std::ostringstream rect;
  rect << frame.x << " " << frame.y << " " << frame.width << " " << frame.height;
  log.add("setWindowFrame", index, rect.str());
}
bool FakeAppServices::presentAlert(const std::string& title, const std::string& message,
                                   std::function<void()> onDismiss) {
  log.add("presentAlert", title, message);
  if (alertShown) alertDismiss = std::move(onDismiss);
  return alertShown;
}
void FakeAppServices::startMiniTimer() { log.add("startMiniTimer"); }

// ErrorReportSeam
void FakeAppServices::report(const ErrorReport& report) {
  log.add("report", report.kind);
  reports.push_back(report);
}

// PlatformFactsSeam
std::string FakeAppServices::osRelease() { return osReleaseText; }
std::string FakeAppServices::hostname() { return hostnameText; }
std::int64_t FakeAppServices::cpuCount() { return cpus; }
std::uint64_t FakeAppServices::totalMemoryBytes() { return totalMemory; }

// TimeZoneEventsSeam
void FakeAppServices::observe(std::function<void()> onChange) {
  log.add("observeTimeZone");
  timeZoneObservers.push_back(std::move(onChange));
}

}  // namespace halvora::test
