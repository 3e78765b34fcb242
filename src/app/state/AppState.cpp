// Construction, the three observed values and the callbacks the state object
// installs on the services.
#include "app/state/AppState.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/state/Saturating.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/secure/KeychainStore.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {
namespace {

// Runs `body` on the state object when it is still alive at the task's
// start, holding it until the body ends.
Task<void> whileAlive(std::weak_ptr<AppState> weak, std::function<Task<void>(AppState&)> body) {
  const std::shared_ptr<AppState> self = weak.lock();
  if (!self) co_return;
  co_await body(*self);
}

Task<void> keepAlive(std::shared_ptr<AppState> owner, Task<void> task) {
  (void)owner;
  co_await std::move(task);
}

// Posts a synchronous body to the main executor for a state object that may
// be gone by then.
void onMain(std::weak_ptr<AppState> weak, std::function<void(AppState&)> body) {
  MainExecutor::post([weak = std::move(weak), body = std::move(body)] {
    if (const auto self = weak.lock()) body(*self);
  });
}

// Starts an awaited body as a new main-executor task.
void spawnOnMain(std::weak_ptr<AppState> weak, std::function<Task<void>(AppState&)> body) {
  spawn(whileAlive(std::move(weak), std::move(body)));
}

// The handlers are named before they are awaited: GCC 12 destroys a
// lambda made inside a co_await expression twice.
Task<void> registerSessionChangedHandler(ServerApiSeam& api, AppServiceSeam& services) {
  // Runs on the API client's executor and touches no state: the live channel
  // moves to the main thread itself.
  ServerApiSeam::SessionChangedHandler handler = [&services](const std::optional<Session>& session) {
    if (session) services.updateSocketToken(session->accessToken);
  };
  co_await api.setSessionChangedHandler(std::move(handler));
}

}  // namespace

std::shared_ptr<AppState> AppState::create(AppServices& services, UserDefaults& defaults, Clock& clock) {
  auto state = std::make_shared<AppState>(Key{}, services, defaults, clock);
  state->install();
  return state;
}

AppState::AppState(Key, AppServices& services, UserDefaults& defaults, Clock& clock)
    : services_(services),
      defaults_(defaults),
      clockSource_(clock),
      idleClock_(std::make_shared<IdleClock>(MainExecutor::shared(),
                                             [&stores = services.stores] { return stores.comparisonNow(); })),
      diagnosticsLogging_(*this, Log::diagnosticsEnabled()),
      bannerStartedAt_(clock.uptime()) {
  // Not validated here: an unknown zone is noticed when a day key is made.
  if (auto zone = defaults_.stringValue("hlvr.orgTimezone"); zone && !zone->empty()) orgTimezone.set(*zone);
}

void AppState::install() {
  installTrackerCallbacks();
  installChannelCallbacks();
  std::weak_ptr<AppState> weak = weak_from_this();
  spawn(registerForcedLogoutHandler(services_.api, weak));
  installNoticeCallbacks();
  installMonitorCallbacks();
  spawn(registerSessionChangedHandler(services_.api, services_.services));
  start(bootstrap(signInEpoch_, KeychainStore::kInitialRetryDelay));
}

Task<void> AppState::registerForcedLogoutHandler(ServerApiSeam& api, std::weak_ptr<AppState> weak) {
  ServerApiSeam::ForcedLogoutHandler handler = [weak](const std::string& message) {
    onMain(weak, [message](AppState& state) { state.forceLogout(message); });
  };
  co_await api.setForcedLogoutHandler(std::move(handler));
}

void AppState::start(Task<void> task) { spawn(keepAlive(shared_from_this(), std::move(task))); }

void AppState::installTrackerCallbacks() {
  std::weak_ptr<AppState> weak = weak_from_this();
  TrackerSeam& tracker = services_.tracker;
  tracker.setOnTick([weak](std::int64_t shown, std::int64_t credited) {
    onMain(weak, [shown, credited](AppState& state) { state.handleTick(shown, credited); });
  });
  services_.stores.setOnBeforeDrain([weak] {
    return whileAlive(weak, [](AppState& state) -> Task<void> {
      return state.isLoggingOut() ? readyTask() : state.syncPendingTasks(false);
    });
  });
  services_.stores.setOnServerToday([weak](std::int64_t seconds) {
    return whileAlive(weak, [seconds](AppState& state) { return state.adoptServerToday(seconds); });
  });
  tracker.setOnIdle([weak](WallTime idleStart, std::int64_t todaySeconds) {
    const auto self = weak.lock();
    if (!self) return;
    // Announced before the task runs, so the channel stops counting at once.
    self->services_.services.emitPause();
    onMain(weak, [idleStart, todaySeconds](AppState& state) { state.handleIdleStart(idleStart, todaySeconds); });
  });
  tracker.setOnResume([weak] { onMain(weak, [](AppState& state) { state.handleIdleResumed(); }); });
  tracker.setOnStopped([weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->services_.services.emitPause();
    onMain(weak, [](AppState& state) { state.handleIdleStopped(); });
  });
  tracker.setOnPresencePause([weak] {
    onMain(weak, [](AppState& state) {
      if (state.isTracking()) state.toggleTracking();
    });
  });
  // Waking or unlocking never restarts a timer.
  tracker.setOnPresenceResume(nullptr);
}

void AppState::installChannelCallbacks() {
  std::weak_ptr<AppState> weak = weak_from_this();
  AppServiceSeam& channel = services_.services;
  channel.setOnConnectionChange([weak](bool connected) {
    spawnOnMain(weak, [connected](AppState& state) -> Task<void> {
      state.isSocketConnected.set(connected);
      return connected ? state.syncPendingTasks(true) : readyTask();
    });
  });
  channel.setOnProjectsRefresh([weak] {
    spawnOnMain(weak, [](AppState& state) { return state.refreshSettingsAndProjects(); });
  });
  channel.setOnStopTracker([weak](const std::string&) {
    onMain(weak, [](AppState& state) {
      if (state.isTracking()) state.toggleTracking();
    });
  });
  channel.setOnTaskArchived([weak](std::int64_t taskId, const std::string& title) {
    onMain(weak, [taskId, title](AppState& state) { state.handleTaskArchivedFromSocket(taskId, title); });
  });
  channel.setOnTaskClosedElsewhere([weak](std::int64_t taskId, const std::string& title) {
    onMain(weak, [taskId, title](AppState& state) { state.handleTaskClosedFromSocket(taskId, title); });
  });
  channel.setOnSocketForcedLogout([weak](const std::string& message) {
    onMain(weak, [message](AppState& state) { state.forceLogout(message); });
  });
}

void AppState::installNoticeCallbacks() {
  std::weak_ptr<AppState> weak = weak_from_this();
  AppServiceSeam& services = services_.services;
  services.setOnNotification([weak](const std::string& type, const std::string& title, const std::string& body,
                                    const std::optional<std::string>& action) {
    onMain(weak, [type, title, body, action](AppState& state) {
      state.handleSocketNotification(type, title, body, action);
    });
  });
  services.setOnSessionTakeover([weak] { onMain(weak, [](AppState& state) { state.handleSessionTakeover(); }); });
  services.setOnInAppBanner([weak](const std::string& title, const std::string& body) {
    onMain(weak, [title, body](AppState& state) { state.showBanner(title, body, Banner::Kind::info); });
  });
  // Holds no reference to the state: an update check needs none.
  services.setOnNotificationAction([&services](const std::string& action) {
    if (action == "update:check-now") spawn(services.checkForUpdate());
  });
}

void AppState::installMonitorCallbacks() {
  std::weak_ptr<AppState> weak = weak_from_this();
  AppServiceSeam& services = services_.services;
  services_.screenshots.setOnScreenshotTaken([&services] {
    services.notify("Screenshot Taken", "Halvora captured a screenshot of your screen.", std::nullopt);
  });
  services_.screenshots.setOnPermissionDenied([weak, &services] {
    onMain(weak, [](AppState& state) { state.flagPermissionMissing(PermissionKind::screenRecording); });
    services.notify("Screenshots are disabled",
                    "Grant Screen Recording to Halvora in an X11 session of your desktop to enable screenshots.",
                    std::nullopt);
  });
  services_.tracker.setOnInputPermissionProblem([weak, &services] {
    onMain(weak, [](AppState& state) { state.flagPermissionMissing(PermissionKind::inputMonitoring); });
    services.notify("Activity tracking is limited",
                    "Grant Input Monitoring to Halvora in an X11 session of your desktop so your activity can be "
                    "measured.",
                    std::nullopt);
  });
  services_.tracker.setOnWindowPermissionProblem(
      [weak] { onMain(weak, [](AppState& state) { state.flagPermissionMissing(PermissionKind::automation); }); });
  services_.tracker.setOnWindowPermissionResolved(
      [weak] { onMain(weak, [](AppState& state) { state.clearPermissionMissing(PermissionKind::automation); }); });
  services.setOnUpdateError([weak](const std::string& message) {
    onMain(weak, [message](AppState& state) { state.showBanner("Update", message, Banner::Kind::info); });
  });
  services.setOnUpdateInstalling([weak](const std::string& message) {
    onMain(weak, [message](AppState& state) { state.handleUpdateInstalling(message); });
  });
  services.setOnOnlineRestored(
      [weak] { spawnOnMain(weak, [](AppState& state) { return state.handleConnectivityRestored(); }); });
}

Task<void> AppState::refreshSettingsAndProjects() {
  co_await fetchSettings();
  co_await loadProjects();
}

// --- Observed values

void AppState::setIsTracking(bool value) {
  isTracking_.set(value);
  onTrackingOrIdleChanged();
}

Subscription AppState::subscribeIsTracking(std::function<void(const bool&)> subscriber) {
  return isTracking_.subscribe(std::move(subscriber));
}

void AppState::setIsIdle(bool value) {
  isIdle_.set(value);
  onTrackingOrIdleChanged();
}

void AppState::setDiagnosticsLogging(bool value) {
  diagnosticsLogging_.set(value);
  Log::setDiagnosticsEnabled(value);
  Log::info(std::string("Diagnostics logging ") + (value ? "enabled" : "disabled"));
}

void AppState::onTrackingOrIdleChanged() {
  services_.services.updateReminder(isTracking(), isIdle());
  if (isIdle()) {
    services_.shell.showIdlePrompt();
  } else {
    services_.shell.hideIdlePrompt();
  }
}

std::optional<ProjectItem> AppState::selectedProject() const {
  const auto& id = selectedProjectId();
  if (!id) return std::nullopt;
  for (const ProjectItem& project : projects()) {
    if (project.id == *id) return project;
  }
  return std::nullopt;
}

void AppState::showMainWindow() {
  ShellSeam& shell = services_.shell;
  shell.unhideApplication();
  if (openMainWindowAction) {
    openMainWindowAction();
  } else {
    const auto ids = shell.windowIdentifiers();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] && ids[i]->starts_with("main")) {
        shell.bringWindowToFront(i);
        break;
      }
    }
  }
  shell.activateApplication();
}

// --- Engine callbacks

void AppState::handleTick(std::int64_t shown, std::int64_t credited) {
  if (awaitingEngineRebase_) return;
  clock_.todaySeconds.set(shown);
  // A lower credited value (after a reset to 0 or a rebase) also waits.
  if (credited - lastFloorPersistSec_ < 5) return;
  if (rolloverInProgress_) return;
  std::string day = orgTodayKey();
  // The floor belongs to the stored active day only; the day watch stores
  // today's key before the first write of a new day.
  if (defaults_.stringValue("hlvr.lastActiveDay") != day) return;
  lastFloorPersistSec_ = credited;
  const auto user = services_.api.userId();
  std::optional<std::int64_t> project;
  std::optional<std::int64_t> task;
  if (isTracking()) {
    project = trackingProjectId_;
    task = trackingTaskId_;
  }
  const std::int64_t running = std::max<std::int64_t>(0, Saturating::subtract(credited, trackingStartToday_));
  const auto baseOf = [](const std::map<std::int64_t, std::int64_t>& bases, std::int64_t id) {
    const auto found = bases.find(id);
    return found == bases.end() ? 0 : found->second;
  };
  const std::int64_t projectSeconds = project ? Saturating::add(baseOf(projectBaseTimes_, *project), running) : 0;
  const std::int64_t taskSeconds = task ? Saturating::add(baseOf(taskBaseTimes_, *task), running) : 0;
  StoreSeam& stores = services_.stores;
  services_.floorWrites.async([&stores, day = std::move(day), user, credited, project, projectSeconds, task,
                               taskSeconds] {
    stores.bumpScoped(day, user, credited, project, projectSeconds, task, taskSeconds);
  });
}

Task<void> AppState::adoptServerToday(std::int64_t seconds) {
  const std::uint64_t epoch = signInEpoch_;
  const std::size_t queued = co_await services_.stores.queuedChunkCount();
  // With more than one chunk waiting the server's total lags what is shown.
  if (sessionMovedSince(epoch) || queued > 1) co_return;
  const std::int64_t adopted = co_await services_.tracker.adoptAuthoritativeToday(seconds);
  if (sessionMovedSince(epoch)) co_return;
  clock_.todaySeconds.set(adopted);
  lastFloorPersistSec_ = 0;
  StoreSeam& stores = services_.stores;
  services_.floorWrites.async([&stores, day = orgTodayKey(), user = services_.api.userId(), adopted] {
    stores.rebase(day, user, adopted);
  });
}

void AppState::handleIdleStart(WallTime idleStart, std::int64_t todaySeconds) {
  idleClock_->start(idleStart);
  // The application comes to the front before the prompt shows, so the
  // prompt, not the main window, ends up in front with the focus.
  services_.shell.activateApplication();
  setIsIdle(true);
  clock_.todaySeconds.set(todaySeconds);
  lastFloorPersistSec_ = 0;
  // Both already hold the running part up to the idle start.
  const std::int64_t projectSeconds = trackingProjectId_ ? projectTime(*trackingProjectId_) : 0;
  const std::int64_t taskSeconds = trackingTaskId_ ? taskTime(*trackingTaskId_) : 0;
  StoreSeam& stores = services_.stores;
  services_.floorWrites.async([&stores, day = orgTodayKey(), user = services_.api.userId(), todaySeconds,
                               project = trackingProjectId_, projectSeconds, task = trackingTaskId_, taskSeconds] {
    stores.rebaseScoped(day, user, todaySeconds, project, projectSeconds, task, taskSeconds);
  });
}

void AppState::handleIdleResumed() {
  notifyIdleRemoved();
  idleClock_->stop();
  setIsIdle(false);
  setIsTracking(true);
  emitPlay();
}

void AppState::handleIdleStopped() {
  notifyIdleRemoved();
  idleClock_->stop();
  setIsIdle(false);
  if (isTracking()) endTrackingBookkeeping();
}

void AppState::notifyIdleRemoved() {
  if (!isIdle()) return;
  const std::int64_t seconds = idleClock_->seconds();
  if (seconds < 1) return;
  services_.services.notify("Idle time removed", idleDurationPhrase(seconds) + " of idle time was not counted.",
                            std::nullopt);
}

void AppState::handleUpdateInstalling(const std::string& message) {
  if (isTracking()) {
    // Its presence at the next start says tracking was cut short; a failed
    // write only loses that notice. A link planted at the name is not
    // followed, and a FIFO does not hold up the quit.
    const auto note = AppConfig::supportDirectory() / "resume-note-after-update.txt";
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, message.data(), message.size());
      ::close(fd);
    }
  }
  showBanner("Update", message, Banner::Kind::info);
}

}  // namespace halvora
