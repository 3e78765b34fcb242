#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/AppServices.h"
#include "app/state/AutoMovePrompt.h"
#include "app/state/Banner.h"
#include "app/state/ClockModel.h"
#include "app/state/IdleClock.h"
#include "app/state/ObservableObject.h"
#include "app/state/PermissionInfo.h"
#include "app/state/PermissionKind.h"
#include "app/state/ProjectItem.h"
#include "app/state/Published.h"
#include "app/state/TaskItem.h"
#include "app/state/TaskSection.h"
#include "app/state/WindowFrame.h"
#include "app/state/WindowSize.h"
#include "core/outbox/PendingTask.h"
#include "platform/dispatch/Task.h"
#include "platform/dispatch/TimerHandle.h"
#include "platform/fs/UserDefaults.h"
#include "platform/time/Clock.h"
#include "platform/time/LocalDay.h"

namespace halvora {

// The one observable state object of the application and the controller
// between the views and the services: the session (bootstrap, login,
// logout), the organisation's settings, the lists the views show, the live
// times and the toasts. Plain C++ without Qt; it lives on the main executor
// and every member is used there only. Services reach it only through the
// callbacks it installs, each holding it weakly; work it starts holds it
// strongly until that work ends.
class AppState final : public ObservableObject, public std::enable_shared_from_this<AppState> {
  struct Key {};  // only create() makes one

 public:
  using ProjectItem = halvora::ProjectItem;
  using TaskItem = halvora::TaskItem;
  using TaskSection = halvora::TaskSection;
  using Banner = halvora::Banner;
  using PermissionKind = halvora::PermissionKind;

  static constexpr double bannerSeconds = 3.5;

  // Makes the state object, installs the service callbacks and queues the
  // registration of the API client's two handlers and the bootstrap.
  static std::shared_ptr<AppState> create(AppServices& services, UserDefaults& defaults, Clock& clock);
  AppState(Key, AppServices& services, UserDefaults& defaults, Clock& clock);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // --- Session, organisation and account
  Published<bool> isLoggedIn{*this, false};
  // The stored session is still being read at start (the secret store may
  // take up to its bus time-out): the window shows that it is signing in,
  // not the login form of a user who may well be signed in.
  Published<bool> isRestoringSession{*this, true};
  Published<std::optional<std::string>> loginError{*this, std::nullopt};
  Published<bool> isBusy{*this, false};
  Published<std::string> orgTimezone{*this, "UTC"};
  Published<std::optional<std::string>> userName{*this, std::nullopt};
  Published<bool> isLoggingOut{*this, false};
  Published<std::optional<std::string>> forcedLogoutMessage{*this, std::nullopt};
  Published<bool> isSocketConnected{*this, false};
  Published<bool> trackingEnabled{*this, true};
  Published<bool> suspended{*this, false};
  Published<std::set<PermissionKind>> missingPermissions{*this, {}};

  // --- Projects, tasks and the task panel
  Published<std::vector<ProjectItem>> projects{*this, {}};
  Published<std::optional<std::int64_t>> selectedProjectId{*this, std::nullopt};
  Published<std::vector<TaskItem>> tasks{*this, {}};
  Published<bool> canManageTasks{*this, false};
  Published<bool> showArchivedTasks{*this, false};
  Published<std::vector<TaskItem>> archivedTasks{*this, {}};
  Published<bool> isLoadingArchivedTasks{*this, false};
  Published<bool> isLoadingTasks{*this, false};
  Published<std::optional<std::int64_t>> selectedTaskId{*this, std::nullopt};
  Published<std::vector<TaskSection>> sections{*this, {}};
  Published<std::optional<std::int64_t>> sectionFilter{*this, std::nullopt};
  Published<std::optional<AutoMovePrompt>> autoMovePrompt{*this, std::nullopt};
  Published<std::string> newTaskTitle{*this, ""};
  Published<bool> isCreatingTask{*this, false};
  Published<bool> isRefreshing{*this, false};
  Published<bool> isLoadingProjects{*this, false};
  Published<std::string> projectSearch{*this, ""};
  Published<std::string> taskSearch{*this, ""};
  // Counts the recency re-sorts around a timer's start and stop, the only
  // list changes the views animate (0.35 s ease-out).
  Published<std::uint64_t> listReorders{*this, 0};

  // --- Tracking and live times
  Published<std::optional<std::string>> trackingTaskTitle{*this, std::nullopt};
  Published<std::optional<std::string>> trackingProjectName{*this, std::nullopt};

  // --- Window and in-app banner
  Published<bool> isExpanded{*this, false};
  Published<bool> isMaximized{*this, false};
  Published<std::optional<WindowSize>> maximizedSize{*this, std::nullopt};
  Published<std::optional<Banner>> banner{*this, std::nullopt};
  // Opens the main window; set by the window root each time it is shown.
  std::function<void()> openMainWindowAction;

  // The three values whose writes do more than store and announce: the
  // first two tell the reminder and the idle prompt, the third switches the
  // log's debug lines and logs that it did.
  bool isTracking() const { return isTracking_.get(); }
  void setIsTracking(bool value);
  Subscription subscribeIsTracking(std::function<void(const bool&)> subscriber);
  bool isIdle() const { return isIdle_.get(); }
  void setIsIdle(bool value);
  bool diagnosticsLogging() const { return diagnosticsLogging_.get(); }
  void setDiagnosticsLogging(bool value);

  ClockModel& clock() { return clock_; }
  IdleClock& idleClock() { return *idleClock_; }
  // The seams it works over, for the shell's panels that act in its name
  // (the idle prompt's notices and threshold).
  AppServices& services() { return services_; }

  // --- Plain reads of the state
  std::optional<ProjectItem> selectedProject() const;
  std::int64_t todaySeconds() const { return clock_.todaySeconds.get(); }
  void setTodaySeconds(std::int64_t seconds) { clock_.todaySeconds.set(seconds); }
  bool canTrack() const { return trackingEnabled() && !suspended(); }
  bool hasResumeTarget() const { return !isTracking() && lastTrackedProjectId_.has_value(); }
  std::string resumeTargetLabel() const { return lastTrackedProjectName_.value_or("Last Project"); }

  // --- Derived lists and live times (computed at every read, but for
  // visibleTasks)
  std::vector<ProjectItem> filteredProjects() const;
  std::vector<TaskItem> currentTaskList() const;
  std::vector<TaskItem> visibleTaskList() const;
  // The same list without a copy: the shown list itself when nothing
  // filters it, else a filtered list worked out again only once the list,
  // the search, the filter or the sections changed.
  std::shared_ptr<const std::vector<TaskItem>> visibleTasks() const;
  std::optional<TaskSection> sectionOf(const TaskItem& task) const;
  std::int64_t sectionCount(std::int64_t sectionId) const;
  // The active tasks of each section, in the order of sections().
  std::vector<std::int64_t> sectionCounts() const;
  std::int64_t projectTime(std::int64_t projectId) const;
  std::int64_t taskTime(std::int64_t taskId) const;
  bool isProjectRunning(std::int64_t projectId) const;
  bool isTaskRunning(std::int64_t taskId) const;

  // --- Time texts (ASCII digits, negative counts read as 0)
  static std::string format(std::int64_t seconds);
  static std::string formatShort(std::int64_t seconds);
  static std::string idleDurationPhrase(std::int64_t seconds);

  // --- Tolerant readers of untyped server JSON; nullptr is an absent value
  static bool boolFrom(const nlohmann::json* value);
  static std::optional<std::int64_t> optionalInt(const nlohmann::json* value);
  static std::int64_t intFrom(const nlohmann::json* value);
  static double epochOf(const std::optional<std::string>& text);

  // --- Session
  Task<void> login(std::string username, std::string password);
  void logout();

  // --- Organisation settings
  Task<void> fetchSettings();

  // --- Dashboard link and platform report
  void openDashboard();
  Task<void> reportPlatformInfo();

  // --- Window
  void showMainWindow();

  // --- Toast timing
  void scheduleBannerDismiss();
  void pauseBanner();
  void resumeBanner();
  void dismissBanner();

  // --- Permissions
  void flagPermissionMissing(PermissionKind kind);
  void clearPermissionMissing(PermissionKind kind);
  // The texts of a permission's banner.
  static PermissionInfo info(PermissionKind kind);

  // --- Timer start and stop
  void toggleTracking();
  // The play button of a task row: pauses the running task, else starts
  // this one (selecting it and, for another project, its task list).
  void playPause(std::int64_t projectId, std::optional<std::int64_t> taskId);
  void resumeLast();
  void resumeFromIdle();
  void dismissIdle();

  // --- Server-pushed events
  void handleTaskArchivedFromSocket(std::int64_t taskId, const std::string& title);
  void handleTaskClosedFromSocket(std::int64_t taskId, const std::string& title);
  void handleSocketNotification(const std::string& type, const std::string& title, const std::string& body,
                                const std::optional<std::string>& action);
  void handleSessionTakeover();
  Task<void> handleConnectivityRestored();

  // --- Projects, today's times and recency order
  Task<void> loadProjects();
  Task<void> refresh();
  void selectProject(std::int64_t projectId);
  void selectTask(std::int64_t taskId);

  // --- Task list and sections
  Task<void> loadTasks(std::int64_t projectId);
  void setArchivedView(bool on);
  Task<void> loadArchivedTasks();

  // --- Window modes
  void toggleExpanded();
  void toggleMaximized();

  // --- Offline-created tasks; `title` absent takes newTaskTitle
  Task<bool> createTask(std::optional<std::string> title);
  Task<void> syncPendingTasks(bool kickFlush);

  // --- Task actions and auto-progress (arguments are copies: the actions
  // outlive the rows they were started from)
  Task<void> archiveTask(TaskItem task);
  Task<void> unarchiveTask(TaskItem task);
  Task<void> completeTask(TaskItem task, bool completing);
  Task<void> moveTask(TaskItem task, TaskSection section);
  void maybeAutoProgress(const TaskItem& task);
  void answerAutoMove(bool move, bool remember);

 private:
  // Construction steps 3 to 13: callbacks and the three start tasks.
  void install();
  void installTrackerCallbacks();
  void installChannelCallbacks();
  void installNoticeCallbacks();
  void installMonitorCallbacks();
  // Starts `task` on the main executor, keeping this object alive until the
  // task ends.
  void start(Task<void> task);
  static Task<void> registerForcedLogoutHandler(ServerApiSeam& api, std::weak_ptr<AppState> weak);

  // Callback bodies.
  void handleTick(std::int64_t shown, std::int64_t credited);
  Task<void> adoptServerToday(std::int64_t seconds);
  void handleIdleStart(WallTime idleStart, std::int64_t todaySeconds);
  void handleIdleResumed();
  void handleIdleStopped();
  void handleUpdateInstalling(const std::string& message);
  void notifyIdleRemoved();
  void onTrackingOrIdleChanged();
  void showBanner(std::string title, std::string body, Banner::Kind kind);
  Task<void> refreshSettingsAndProjects();

  // Session lifecycle.
  // Reads the stored session, at `retryDelay` again while the store cannot
  // tell, and once it can (or a sign-in made meanwhile owns the session)
  // sorts the staged screenshots and signs in what it holds. `before` is
  // the epoch at the start.
  Task<void> bootstrap(std::uint64_t before, std::chrono::seconds retryDelay);
  Task<void> startSession(bool afterRestart, std::uint64_t epoch);
  Task<std::optional<std::string>> sessionUserName();
  Task<void> noteRecoveredTime(std::uint64_t epoch);
  void noteAfterUpdate();
  void forceLogout(const std::string& message);
  Task<void> performLogout(bool forced, std::optional<std::string> message);
  Task<void> completeTakeover();
  void resetAfterLogout();
  // True when a sign-in or logout happened since `epoch` was read: a reply
  // awaited across it belongs to a session that is over.
  bool sessionMovedSince(std::uint64_t epoch) const { return epoch != signInEpoch_; }

  // Settings.
  void applySettings(const nlohmann::json& root);

  // Dashboard.
  Task<void> runOpenDashboard();
  nlohmann::json platformInfoBody();

  // Day key of the organisation on the server-aligned clock.
  std::string orgTodayKey();

  // Timer start and stop.
  void startTracking();
  void stopEngine();
  void emitPlay();
  void endTrackingBookkeeping();

  // Projects, base times and recency order.
  // Publishes the list unless a later list update or a session change came
  // while it awaited the stores; says whether it did.
  Task<bool> applyProjects(std::vector<nlohmann::json> list, std::int64_t todayTimes);
  std::optional<ProjectItem> buildProject(const nlohmann::json& element, std::int64_t todayTimes,
                                          const StoreSeam::FloorRows& floor);
  // `floorTasks`: the tasks' floor rows, empty when the floor does not apply.
  void cacheTaskTimes(const std::vector<nlohmann::json>& tasks, std::optional<std::int64_t> serverTodayTimes,
                      const std::map<std::string, std::int64_t>& floorTasks);
  // Today's floor as a list update uses it: the total (read only when
  // `withTotal`) and the rows.
  struct FloorReading {
    std::int64_t total = 0;
    StoreSeam::FloorRows rows;
  };
  // Reads the floor on the floor queue, after the writes queued there
  // before, so the disk is never touched on the main thread.
  Task<FloorReading> readFloor(std::string day, std::optional<std::int64_t> user, bool withTotal);
  // Today's base of the running project or task: the server's figure plus
  // what this device counted beyond what the server's total already holds.
  std::int64_t runningBase(std::int64_t server, std::int64_t todayTimes) const;
  // Whether the server's figures are taken as they are (nothing waiting,
  // nothing from the offline copy).
  bool figuresAreLive() const { return !rowsFromOfflineCache_ && !offlineQueuePending_ && !offlineCacheIsStaleDay_; }
  std::vector<ProjectItem> sortedByRecency(std::vector<ProjectItem> items) const;
  std::vector<TaskItem> sortedByRecency(std::vector<TaskItem> items) const;
  void reorderLists();
  // Shows a project's task list at once from what came with the projects.
  void showEmbeddedTasks(std::int64_t projectId);

  // Task list.
  // Like applyProjects, for one project's tasks: a later update of the same
  // project's list supersedes it.
  Task<bool> applyTasks(std::vector<nlohmann::json> rows, std::int64_t projectId);
  static std::vector<TaskItem> parseTasks(const std::vector<nlohmann::json>& rows);
  static std::vector<TaskSection> parseSections(const std::vector<nlohmann::json>& rows);
  void applySections(const nlohmann::json& payload);

  // The section a task shows in, without copying it.
  const TaskSection* sectionFor(const TaskItem& task) const;

  // Offline-created tasks.
  enum class UploadOutcome { resolved, refused, stopped };
  // One queued task of a sync pass; `stopped` ends the pass.
  Task<UploadOutcome> uploadPendingTask(PendingTask task, std::uint64_t epoch);
  Task<void> refusePendingTask(PendingTask task, std::string reason);
  void resolvePendingTask(const PendingTask& task, std::int64_t realId);
  void retargetPlaceholder(std::int64_t placeholderId, std::int64_t realId);
  std::vector<TaskItem> pendingPlaceholders(std::int64_t projectId);
  // The largest id of the project's tasks titled exactly `title`; throws
  // what the lookup failed with (the reply not being a JSON object included).
  static Task<std::optional<std::int64_t>> findTaskId(ServerApiSeam& api, std::int64_t projectId,
                                                      std::string title);
  static bool isTaskRefusal(const nlohmann::json& reply);
  static std::optional<std::string> serverError(const std::optional<std::string>& body);
  std::string nowUtcString();
  void reportMissingTaskId(const PendingTask& task, bool matched);

  // Task actions.
  // A refused or unreadable reply to a completion or a move; its text is
  // the error banner's title.
  class CompletionError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };
  // What the server said to an archive or restore: accepted, or refused
  // with its reason when it gave one.
  struct ArchiveReply {
    bool accepted = false;
    std::optional<std::string> reason;
  };
  Task<ArchiveReply> archiveRequest(std::int64_t taskId, bool archived);
  void patchTask(std::int64_t taskId, const std::function<void(TaskItem&)>& change);
  void putTasksBack(std::int64_t projectId, std::vector<TaskItem> copy);
  // The "data" object of an accepted completion or move; throws
  // CompletionError for any other reply.
  static nlohmann::json acceptedData(const std::string& body);
  // The optional-Bool reader of a member: a boolean, a number (not 0), the
  // text "1" or "true" in any case; nothing when absent or of another type.
  static std::optional<bool> boolFrom(const nlohmann::json& object, const char* key);
  std::optional<std::string> autoProgressKey();

  // Periodic jobs of a signed-in session and the day rollover.
  void startUpdateChecks();
  void startTokenRefreshLoop();
  void startDayRolloverWatch();
  // At a sign-out: neither the watch nor its one-shot runs again.
  void stopDayRolloverWatch();
  // Stores today's key and, when the day moved forward, starts the rollover.
  void rolloverDayIfNeeded();
  // While the watch runs, aims its one-shot at the first instant the day
  // worked out last no longer covers.
  void aimAtNextDayStart();
  // `dayStart`: the first instant of the day `today` names, on the uptime
  // clock.
  Task<void> rollOverDay(std::string today, Nanos dayStart);
  // Renews the session when there is one; a failure waits for the next try.
  Task<void> refreshSessionToken();

  // Permission watch.
  void startPermissionWatch();
  void refreshPermissionStatus();
  // Probes off the main thread, holding the state object only weakly.
  static Task<void> probePermissions(std::weak_ptr<AppState> weak, AppServices& services, bool screenshotsEnabled,
                                     bool active, std::uint64_t epoch);
  void applyPermissionProbe(bool screenshotsEnabled, bool active, bool screenGranted, bool inputGranted);

  AppServices& services_;
  UserDefaults& defaults_;
  Clock& clockSource_;

  Published<bool> isTracking_{*this, false};
  ClockModel clock_;
  Published<bool> isIdle_{*this, false};
  std::shared_ptr<IdleClock> idleClock_;
  Published<bool> diagnosticsLogging_;

  // --- Private bookkeeping
  bool isSyncingPendingTasks_ = false;
  TimerHandle permissionTimer_;
  std::map<std::int64_t, std::int64_t> projectBaseTimes_;
  std::map<std::int64_t, std::int64_t> taskBaseTimes_;
  std::map<std::int64_t, std::vector<TaskItem>> embeddedTasks_;
  bool offlineCacheIsStaleDay_ = false;
  bool rowsFromOfflineCache_ = false;
  std::optional<std::int64_t> trackingProjectId_;
  std::optional<std::int64_t> trackingTaskId_;
  std::int64_t trackingStartToday_ = 0;
  std::int64_t lastFloorPersistSec_ = 0;
  std::optional<std::int64_t> lastTrackedProjectId_;
  std::optional<std::int64_t> lastTrackedTaskId_;
  std::optional<std::string> lastTrackedProjectName_;
  bool offlineQueuePending_ = false;
  // Move at the start of every update of the project list and of each
  // project's task list: an update that awaited the stores publishes only
  // while it is still the latest.
  std::uint64_t projectsUpdate_ = 0;
  std::map<std::int64_t, std::uint64_t> tasksUpdate_;
  WallTime lastConnectivityRefreshAt_ = WallTime::min();
  std::optional<WallTime> pausedForCompletionAt_;
  TimerHandle bannerDismissWork_;
  double bannerRemaining_ = 0;
  Nanos bannerStartedAt_;  // on the uptime clock
  TimerHandle updateTimer_;
  TimerHandle tokenRefreshTimer_;
  // The start's next read of the stored session, while the store could not
  // tell whether it holds one.
  TimerHandle sessionReadTimer_;
  bool takeoverHandled_ = false;
  bool loggingOutInFlight_ = false;
  bool platformInfoSent_ = false;
  TimerHandle dayTimer_;
  // Fires at the next day's start (or a change of offset), so the new day
  // shows from its first second; the minute's watch covers clock and zone
  // changes that move the day meanwhile.
  TimerHandle nextDayTimer_;
  bool rolloverInProgress_ = false;
  // While the engine rebases today's total a tick may still carry
  // yesterday's; such ticks leave the clock alone.
  bool awaitingEngineRebase_ = false;
  bool tzObserverInstalled_ = false;
  std::optional<std::string> warnedBadTimezone_;
  // The organisation's day as last worked out, and the zone name it was
  // worked out for: asked for at every floor write, it is worked out again
  // only once the clock leaves its span or the zone changes.
  std::optional<LocalDay> orgDay_;
  std::string orgDayZone_;
  std::map<std::int64_t, double> projectRecencyBump_;
  std::map<std::int64_t, double> taskRecencyBump_;
  std::map<std::int64_t, std::int64_t> resolvedPlaceholders_;
  // The last visible task list and what it was worked out from.
  struct VisibleTasks {
    std::shared_ptr<const std::vector<TaskItem>> source;
    std::shared_ptr<const std::vector<TaskSection>> sections;
    std::string search;
    std::optional<std::int64_t> filter;
    std::shared_ptr<const std::vector<TaskItem>> list;
  };
  mutable std::optional<VisibleTasks> visible_;
  std::optional<WindowFrame> preMaximizeFrame_;
  bool preMaximizeExpanded_ = false;
  // Moves at every sign-in and at the start of every logout.
  std::uint64_t signInEpoch_ = 0;

  friend class AppStateProbe;  // tests read the private bookkeeping
};

}  // namespace halvora
