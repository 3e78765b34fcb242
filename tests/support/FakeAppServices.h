#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/AppServices.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/time/Clock.h"
#include "support/CallLog.h"
#include "support/ScriptedReply.h"

namespace halvora::test {

// Every seam of the application state in one recording fake. Each call is
// appended to `log` as "name(args)" in the order made (the clock and
// user-id reads excepted: they happen everywhere and change nothing);
// asynchronous calls answer from their ScriptedReply (at once by default,
// or through a Deferred); stored callbacks are public so the test fires
// them as the service would.
class FakeAppServices final : public CoreRuntimeSeam,
                              public ServerApiSeam,
                              public StoreSeam,
                              public TrackerSeam,
                              public ScreenshotSeam,
                              public AppServiceSeam,
                              public ShellSeam,
                              public ErrorReportSeam,
                              public PlatformFactsSeam,
                              public TimeZoneEventsSeam {
 public:
  // `floorWrites` runs the floor writes (the test's main executor keeps
  // them in the log's order); `clock` answers the server-aligned clock
  // unless a test replaces `serverClock`.
  FakeAppServices(Executor& floorWrites, Clock& clock);

  AppServices& services() { return services_; }

  CallLog log;

  // --- Scripted answers
  ScriptedReply<void> clearStoredSessionReply;
  // Whether the secret store could tell: it can unless told otherwise.
  ScriptedReply<bool> loadPersistedSessionReply{true};
  ScriptedReply<std::optional<std::string>> sessionTokenReply;
  ScriptedReply<std::optional<double>> sessionExpiresAtMsReply;
  ScriptedReply<std::optional<std::string>> currentNameReply;
  ScriptedReply<std::optional<std::string>> currentEmailReply;
  ScriptedReply<void> loginReply;
  ScriptedReply<void> refreshReply;
  ScriptedReply<void> setSessionReply;
  ScriptedReply<std::string> getSettingsReply{"{}"};
  ScriptedReply<std::string> getProtectedReply{"{}"};
  ScriptedReply<std::string> postProtectedReply{"{}"};
  ScriptedReply<std::string> getTasksReply{"{}"};
  ScriptedReply<std::string> archiveTaskReply{"{}"};
  ScriptedReply<std::string> completeTaskReply{"{}"};
  ScriptedReply<std::string> moveTaskReply{"{}"};
  ScriptedReply<std::string> createTaskReply{"{}"};
  ScriptedReply<std::size_t> queuedChunkCountReply;
  ScriptedReply<void> parkChunksReply;
  ScriptedReply<void> unparkChunksReply;
  ScriptedReply<void> parkPendingTasksReply;
  ScriptedReply<void> unparkPendingTasksReply;
  ScriptedReply<void> flushReply;
  ScriptedReply<void> observePermissionReply;
  ScriptedReply<void> flushPermissionReportsReply;
  ScriptedReply<void> resetPermissionReportsReply;
  ScriptedReply<std::int64_t> adoptAuthoritativeTodayReply;
  ScriptedReply<void> syncNowReply;
  ScriptedReply<void> syncPendingForLogoutReply;
  ScriptedReply<std::int64_t> recoverIfNeededReply;
  ScriptedReply<void> checkForUpdateReply;
  ScriptedReply<std::int64_t> rebaseTodayFromReply;
  ScriptedReply<bool> inputPermissionReply{true};
  ScriptedReply<bool> screenPermissionReply{true};

  // --- Plain answers
  std::optional<std::int64_t> currentUserId = 7;
  std::function<WallTime()> serverClock;
  std::optional<std::int64_t> stopResult;
  // Set by setIdleThreshold; read without a log entry, like the clock.
  std::int64_t idleThresholdSeconds = 180;
  bool screenshotsOn = true;
  // What the random source draws, in order (the low end of the range once
  // they are used up).
  std::deque<int> randomDraws;
  bool online = true;
  NotifyPreferences preferences;
  std::vector<std::optional<std::string>> windows;
  bool openUrlParses = true;
  std::int64_t floorTotal = 0;
  FloorRows floorRows;
  std::vector<PendingTask> pendingTasks;
  std::optional<CachedProjects> cachedProjects;
  std::optional<Objects> cachedTasks;
  std::string osReleaseText = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0";
  std::string hostnameText = "desk-7";
  std::int64_t cpus = 8;
  std::uint64_t totalMemory = 17179869184ULL;
  // The JSON bodies given to postProtected, in order.
  std::vector<nlohmann::json> postedBodies;
  std::vector<ErrorReport> reports;
  // What placeholderState answers per placeholder id (pending otherwise).
  std::map<std::int64_t, PlaceholderState> placeholderStates;
  // The rows given to reconcileRows and the copies saved, in order.
  std::vector<std::map<std::string, std::int64_t>> reconciledRows;
  std::vector<Objects> savedProjects;
  std::vector<Objects> savedTasks;
  // The floor and offline-copy calls made on the main thread, by name: the
  // disk work that would stall the window. Telling only when `floorWrites`
  // runs on a thread of its own (written on the main thread only).
  std::vector<std::string> diskCallsOnMainThread;
  // The shell's windows: frontWindow answers `frontWindowIndex`, windowFrame
  // reads `windowFrames`, visibleScreenFrame answers `screenFrame`.
  std::optional<std::size_t> frontWindowIndex;
  std::vector<WindowFrame> windowFrames;
  std::optional<WindowFrame> screenFrame;
  // presentAlert answers `alertShown` and keeps the dismissal of the last
  // alert it showed.
  bool alertShown = true;
  std::function<void()> alertDismiss;
  // The passwords given to login, in order (kept out of the log).
  std::vector<std::string> loginPasswords;

  // --- Stored callbacks, fired by the tests
  ForcedLogoutHandler forcedLogoutHandler;
  SessionChangedHandler sessionChangedHandler;
  std::function<Task<void>()> onBeforeDrain;
  std::function<Task<void>(std::int64_t)> onServerToday;
  Tick onTick;
  IdleStart onIdle;
  TrackerSeam::Signal onResume;
  TrackerSeam::Signal onStopped;
  TrackerSeam::Signal onPresencePause;
  TrackerSeam::Signal onPresenceResume;
  TrackerSeam::Signal onInputPermissionProblem;
  TrackerSeam::Signal onWindowPermissionProblem;
  TrackerSeam::Signal onWindowPermissionResolved;
  ScreenshotSeam::Signal onScreenshotTaken;
  ScreenshotSeam::Signal onPermissionDenied;
  std::function<void(bool)> onConnectionChange;
  AppServiceSeam::Signal onProjectsRefresh;
  Text onStopTracker;
  TaskEvent onTaskArchived;
  TaskEvent onTaskClosedElsewhere;
  Text onSocketForcedLogout;
  Notice onNotification;
  AppServiceSeam::Signal onSessionTakeover;
  std::function<void(const std::string&, const std::string&)> onInAppBanner;
  Text onNotificationAction;
  Text onUpdateError;
  Text onUpdateInstalling;
  AppServiceSeam::Signal onOnlineRestored;
  std::vector<std::function<void()>> timeZoneObservers;

  // CoreRuntimeSeam
  Task<void> clearStoredSession() override;

  // ServerApiSeam
  Task<void> setForcedLogoutHandler(ForcedLogoutHandler handler) override;
  Task<void> setSessionChangedHandler(SessionChangedHandler handler) override;
  Task<bool> loadPersistedSession() override;
  Task<std::optional<std::string>> sessionToken() override;
  Task<std::optional<double>> sessionExpiresAtMs() override;
  Task<std::optional<std::string>> currentName() override;
  Task<std::optional<std::string>> currentEmail() override;
  Task<void> login(const std::string& username, const std::string& password) override;
  Task<void> refresh() override;
  Task<void> setSession(const std::optional<Session>& session) override;
  Task<std::string> getSettings() override;
  Task<std::string> getProtected(const std::string& path, const std::optional<std::string>& query) override;
  Task<std::string> postProtected(const std::string& path, const nlohmann::json& json, bool reportHTTPErrors) override;
  Task<std::string> getTasks(std::int64_t projectId, bool archived) override;
  Task<std::string> archiveTask(std::int64_t taskId, bool archived) override;
  Task<std::string> completeTask(std::int64_t taskId, bool completed) override;
  Task<std::string> moveTask(std::int64_t taskId, std::int64_t sectionId) override;
  Task<std::string> createTask(std::int64_t projectId, const std::string& title) override;
  std::optional<std::int64_t> userId() override { return currentUserId; }
  void markLoggedIn() override;
  void clearLoginMarker() override;

  // StoreSeam
  Task<std::size_t> queuedChunkCount() override;
  Task<void> parkChunks(std::optional<std::int64_t> userId) override;
  Task<void> unparkChunks(std::optional<std::int64_t> userId) override;
  void enqueuePendingTask(const PendingTask& task) override;
  void removePendingTask(const std::string& localId) override;
  std::vector<PendingTask> allPendingTasks() override;
  std::vector<PendingTask> pendingTasksForProject(std::int64_t projectId) override;
  PlaceholderState placeholderState(std::int64_t placeholderId) override;
  void recordResolved(const std::string& localId, std::int64_t realId) override;
  void recordRefused(const std::string& localId) override;
  Task<void> parkPendingTasks(std::optional<std::int64_t> userId) override;
  Task<void> unparkPendingTasks(std::optional<std::int64_t> userId) override;
  Task<void> flush() override;
  void setOnBeforeDrain(std::function<Task<void>()> hook) override;
  void setOnServerToday(std::function<Task<void>(std::int64_t)> hook) override;
  std::int64_t readFloor(const std::string& dayKey, std::optional<std::int64_t> userId) override;
  FloorRows readFloorRows(const std::string& dayKey, std::optional<std::int64_t> userId) override;
  void bumpScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                  std::optional<std::int64_t> projectId, std::int64_t projectSeconds, std::optional<std::int64_t> taskId,
                  std::int64_t taskSeconds) override;
  void rebase(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) override;
  void rebaseScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                    std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                    std::optional<std::int64_t> taskId, std::int64_t taskSeconds) override;
  void reconcileRows(const std::string& dayKey, std::optional<std::int64_t> userId, std::optional<std::int64_t> seconds,
                     const std::map<std::string, std::int64_t>& projects) override;
  void clearFloor() override;
  void clearCheckpoint() override;
  void saveProjects(const Objects& projects, std::int64_t todayTimes, const std::string& dayKey) override;
  std::optional<CachedProjects> loadProjects() override;
  void saveTasks(const Objects& tasks, std::int64_t projectId) override;
  std::optional<Objects> loadTasks(std::int64_t projectId) override;
  void clearOfflineCache() override;
  Task<void> observePermission(Permission permission, bool granted) override;
  Task<void> flushPermissionReports() override;
  Task<void> resetPermissionReports() override;
  WallTime serverNow() override { return serverClock(); }
  WallTime comparisonNow() override { return serverClock(); }

  // TrackerSeam
  void start(std::int64_t projectId, std::optional<std::int64_t> taskId, std::int64_t todayBaseSeconds) override;
  std::optional<std::int64_t> stop() override;
  void resumeFromIdle() override;
  void dismissIdle() override;
  Task<std::int64_t> adoptAuthoritativeToday(std::int64_t seconds) override;
  Task<void> syncNow(int maxMillis) override;
  Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) override;
  Task<std::int64_t> recoverIfNeeded() override;
  Task<std::int64_t> rebaseTodayFrom(Nanos dayStart) override;
  void retargetTask(std::int64_t placeholderId, std::int64_t realId) override;
  std::int64_t idleThreshold() override { return idleThresholdSeconds; }
  void setIdleThreshold(std::int64_t seconds) override;
  void setScreenshotInterval(std::int64_t seconds) override;
  bool screenshotsEnabled() override;
  void setScreenshotsEnabled(bool enabled) override;
  void setOnTick(Tick callback) override;
  void setOnIdle(IdleStart callback) override;
  void setOnResume(TrackerSeam::Signal callback) override;
  void setOnStopped(TrackerSeam::Signal callback) override;
  void setOnPresencePause(TrackerSeam::Signal callback) override;
  void setOnPresenceResume(TrackerSeam::Signal callback) override;
  Task<bool> hasInputMonitoringPermission() override;
  void setOnInputPermissionProblem(TrackerSeam::Signal callback) override;
  void setOnWindowPermissionProblem(TrackerSeam::Signal callback) override;
  void setOnWindowPermissionResolved(TrackerSeam::Signal callback) override;

  // ScreenshotSeam
  void setBlurPercent(int percent) override;
  void setAlertEnabled(bool enabled) override;
  void setOnScreenshotTaken(ScreenshotSeam::Signal callback) override;
  void setOnPermissionDenied(ScreenshotSeam::Signal callback) override;
  Task<bool> hasScreenRecordingPermission() override;
  void parkPending(std::optional<std::int64_t> userId) override;
  void unparkPending(std::optional<std::int64_t> userId) override;
  void sortStaged(std::optional<std::int64_t> userId) override;

  // AppServiceSeam
  void connectSocket(const std::string& token) override;
  void disconnectSocket() override;
  void updateSocketToken(const std::string& token) override;
  void emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                const std::optional<std::string>& projectTitle, const std::optional<std::string>& taskTitle) override;
  void emitPause() override;
  void setOnConnectionChange(std::function<void(bool)> callback) override;
  void setOnProjectsRefresh(AppServiceSeam::Signal callback) override;
  void setOnStopTracker(Text callback) override;
  void setOnTaskArchived(TaskEvent callback) override;
  void setOnTaskClosedElsewhere(TaskEvent callback) override;
  void setOnSocketForcedLogout(Text callback) override;
  void setOnNotification(Notice callback) override;
  void setOnSessionTakeover(AppServiceSeam::Signal callback) override;
  void notify(const std::string& title, const std::string& body, const std::optional<std::string>& action) override;
  void setOnInAppBanner(std::function<void(const std::string&, const std::string&)> callback) override;
  void setOnNotificationAction(Text callback) override;
  void updateReminder(bool isTracking, bool isIdle) override;
  Task<void> checkForUpdate() override;
  void setOnUpdateError(Text callback) override;
  void setOnUpdateInstalling(Text callback) override;
  bool isOnline() override;
  void setOnOnlineRestored(AppServiceSeam::Signal callback) override;
  NotifyPreferences notifyPreferences() override;

  // ShellSeam
  void showIdlePrompt() override;
  void hideIdlePrompt() override;
  void unhideApplication() override;
  void activateApplication() override;
  std::vector<std::optional<std::string>> windowIdentifiers() override;
  void bringWindowToFront(std::size_t index) override;
  void openWindow(const std::string& id) override;
  void miniaturizeKeyWindow() override;
  void closeKeyWindow() override;
  bool openUrl(const std::string& url) override;
  bool openSecretUrl(const std::string& url) override;
  std::optional<std::size_t> frontWindow() override;
  WindowFrame windowFrame(std::size_t index) override;
  std::optional<WindowFrame> visibleScreenFrame(std::optional<std::size_t> window) override;
  void setWindowFrame(std::size_t index, const WindowFrame& frame) override;
  bool presentAlert(const std::string& title, const std::string& message, std::function<void()> onDismiss) override;
  void startMiniTimer() override;

  // ErrorReportSeam
  void report(const ErrorReport& report) override;

  // PlatformFactsSeam
  std::string osRelease() override;
  std::string hostname() override;
  std::int64_t cpuCount() override;
  std::uint64_t totalMemoryBytes() override;

  // TimeZoneEventsSeam
  void observe(std::function<void()> onChange) override;

 private:
  // Logs a floor or offline-copy call and notes it when made on the main
  // thread.
  template <class... Args>
  void logDiskCall(const std::string& name, const Args&... args) {
    log.add(name, args...);
    if (MainExecutor::isMainThread()) diskCallsOnMainThread.push_back(name);
  }

  AppServices services_;
};

}  // namespace halvora::test
