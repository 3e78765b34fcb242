// The session: bootstrap from a stored session, interactive login, the one
// logout sequence and the takeover completion.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/state/AppState.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/secure/KeychainStore.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {

Task<std::optional<std::string>> AppState::sessionUserName() {
  if (auto name = co_await services_.api.currentName()) co_return name;
  co_return co_await services_.api.currentEmail();
}

Task<void> AppState::bootstrap(std::uint64_t before, std::chrono::seconds retryDelay) {
  // A sign-in made while the store could not tell owns the session: the
  // stored one is not read over it.
  bool known = sessionMovedSince(before);
  if (!known) known = co_await services_.api.loadPersistedSession();
  if (!known && !sessionMovedSince(before)) {
    // "Not available now" is not "none": signing in shows on and nothing is
    // sorted (the older version's shots this session would claim stay
    // staged); the store is asked again with the back-off of its retries.
    const std::chrono::seconds next = std::min(retryDelay * 2, KeychainStore::kMaxRetryDelay);
    std::weak_ptr<AppState> weak = weak_from_this();
    sessionReadTimer_ = MainExecutor::shared().asyncAfter(retryDelay, [weak, before, next] {
      const auto self = weak.lock();
      if (!self) return;
      self->sessionReadTimer_ = TimerHandle();
      self->start(self->bootstrap(before, next));
    });
    co_return;
  }
  // Before anyone can sign in here: shots an earlier run left staged for
  // another user go back to that user, and those of an older version, which
  // name nobody, to the session restored now.
  services_.screenshots.sortStaged(sessionMovedSince(before) ? std::nullopt : services_.api.userId());
  const auto token = co_await services_.api.sessionToken();
  // No stored session: the login screen shows. A login made meanwhile owns
  // the session from here on.
  if (!token || sessionMovedSince(before)) {
    isRestoringSession.set(false);
    co_return;
  }
  const std::uint64_t epoch = ++signInEpoch_;
  isLoadingProjects.set(true);
  isLoggedIn.set(true);
  // Signed in before the neutral state ends, so the login form never shows.
  isRestoringSession.set(false);
  auto name = co_await sessionUserName();
  if (sessionMovedSince(epoch)) co_return;
  userName.set(std::move(name));
  co_await startSession(true, epoch);
}

Task<void> AppState::login(std::string username, std::string password) {
  const std::uint64_t before = signInEpoch_;
  isBusy.set(true);
  loginError.set(std::nullopt);
  bool failed = false;
  try {
    co_await services_.api.login(username, password);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    loginError.set("Login failed. Check your credentials.");
    isBusy.set(false);
    co_return;
  }
  if (sessionMovedSince(before)) {
    isBusy.set(false);
    co_return;
  }
  const std::uint64_t epoch = ++signInEpoch_;
  // A start still waiting for a busy secret store ends now, the session
  // known: its wait would keep "Signing in…" after a logout.
  if (sessionReadTimer_) {
    sessionReadTimer_.cancel();
    sessionReadTimer_ = TimerHandle();
    start(bootstrap(before, KeychainStore::kInitialRetryDelay));
  }
  // The list arrives several steps later; the signed-in view shows it
  // loading from its first frame, not "No projects yet".
  isLoadingProjects.set(true);
  isLoggedIn.set(true);
  services_.api.markLoggedIn();
  takeoverHandled_ = false;
  auto name = co_await sessionUserName();
  if (!sessionMovedSince(epoch)) {
    userName.set(std::move(name));
    Log::info("Login OK (" + userName().value_or("?") + ")");
    co_await startSession(false, epoch);
  }
  isBusy.set(false);
}

Task<void> AppState::startSession(bool afterRestart, std::uint64_t epoch) {
  co_await services_.stores.unparkChunks(services_.api.userId());
  if (sessionMovedSince(epoch)) co_return;
  co_await services_.stores.unparkPendingTasks(services_.api.userId());
  if (sessionMovedSince(epoch)) co_return;
  if (afterRestart) {
    co_await noteRecoveredTime(epoch);
    if (sessionMovedSince(epoch)) co_return;
    noteAfterUpdate();
  }
  co_await services_.stores.flush();
  if (sessionMovedSince(epoch)) co_return;
  // After the sync pass, so the offline-created tasks they name have ids.
  services_.screenshots.unparkPending(services_.api.userId());
  co_await fetchSettings();
  if (sessionMovedSince(epoch)) co_return;
  co_await loadProjects();
  if (sessionMovedSince(epoch)) co_return;
  const auto token = co_await services_.api.sessionToken();
  if (sessionMovedSince(epoch)) co_return;
  if (token) services_.services.connectSocket(*token);
  startUpdateChecks();
  startTokenRefreshLoop();
  startDayRolloverWatch();
  startPermissionWatch();
  co_await reportPlatformInfo();
}

Task<void> AppState::noteRecoveredTime(std::uint64_t epoch) {
  const std::int64_t seconds = co_await services_.tracker.recoverIfNeeded();
  if (sessionMovedSince(epoch) || seconds <= 0) co_return;
  const std::int64_t minutes = seconds < 60 ? 1 : seconds / 60;
  services_.services.notify("Session recovered",
                            std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s") +
                                " of tracked time from the previous session was recovered and will be synced.",
                            std::nullopt);
}

void AppState::noteAfterUpdate() {
  const auto note = AppConfig::supportDirectory() / "resume-note-after-update.txt";
  std::error_code error;
  if (!std::filesystem::exists(note, error)) return;
  // Its presence is the whole message; a failed deletion still notifies.
  std::filesystem::remove(note, error);
  services_.services.notify("Halvora updated", "Tracking was paused for the update — press play to resume.",
                            std::nullopt);
}

void AppState::logout() { start(performLogout(false, std::nullopt)); }

void AppState::forceLogout(const std::string& message) { start(performLogout(true, message)); }

Task<void> AppState::performLogout(bool forced, std::optional<std::string> message) {
  if (loggingOutInFlight_ || !isLoggedIn()) co_return;
  Log::info(std::string("Logout (forced=") + (forced ? "true" : "false") + ")");
  loggingOutInFlight_ = true;
  isLoggingOut.set(true);
  // Replies still awaited by the session's operations are now stale.
  ++signInEpoch_;
  services_.api.clearLoginMarker();
  if (isTracking()) toggleTracking();
  if (!forced) {
    co_await syncPendingTasks(true);
    co_await services_.tracker.syncPendingForLogout(8000, 1500);
  }
  services_.stores.clearCheckpoint();
  // On the floor queue, so a write queued before the logout cannot bring
  // the file back after it was cleared.
  StoreSeam& stores = services_.stores;
  services_.floorWrites.async([&stores] { stores.clearFloor(); });
  lastFloorPersistSec_ = 0;
  // Parked while the user is still known, before the session is dropped.
  co_await services_.stores.parkChunks(services_.api.userId());
  co_await services_.stores.parkPendingTasks(services_.api.userId());
  services_.screenshots.parkPending(services_.api.userId());
  // Behind the copies saved on the floor queue, for the same reason.
  services_.floorWrites.async([&stores] { stores.clearOfflineCache(); });
  co_await services_.stores.resetPermissionReports();
  services_.services.disconnectSocket();
  co_await services_.api.setSession(std::nullopt);
  // The stored session is gone before the login screen shows.
  co_await services_.core.clearStoredSession();
  stopDayRolloverWatch();
  tokenRefreshTimer_.cancel();
  tokenRefreshTimer_ = TimerHandle();
  permissionTimer_.cancel();
  permissionTimer_ = TimerHandle();
  resetAfterLogout();
  if (forced) {
    std::string text = message.value_or("Your session has ended. Please sign in again.");
    forcedLogoutMessage.set(text);
    services_.services.notify("Halvora", text, std::nullopt);
  }
  loggingOutInFlight_ = false;
  isLoggingOut.set(false);
}

void AppState::resetAfterLogout() {
  missingPermissions.set({});
  platformInfoSent_ = false;
  setIsIdle(false);
  idleClock_->stop();
  isLoggedIn.set(false);
  isLoadingProjects.set(false);
  projects.set({});
  selectedProjectId.set(std::nullopt);
  clock_.todaySeconds.set(0);
  tasks.set({});
  selectedTaskId.set(std::nullopt);
  isExpanded.set(false);
  taskSearch.set("");
  sections.set({});
  sectionFilter.set(std::nullopt);
  autoMovePrompt.set(std::nullopt);
  isLoadingTasks.set(false);
  projectBaseTimes_.clear();
  taskBaseTimes_.clear();
  embeddedTasks_.clear();
  lastTrackedProjectId_.reset();
  lastTrackedTaskId_.reset();
  lastTrackedProjectName_.reset();
  // The next user must not inherit a suspended or tracking-disabled screen.
  trackingEnabled.set(true);
  suspended.set(false);
}

void AppState::handleSessionTakeover() {
  if (takeoverHandled_ || !isLoggedIn()) return;
  takeoverHandled_ = true;
  services_.services.notify("Signed out", "You signed in on another device.", std::nullopt);
  start(completeTakeover());
}

Task<void> AppState::completeTakeover() {
  co_await performLogout(false, std::nullopt);
  forcedLogoutMessage.set(
      "You signed in on another device, so this device was signed out. Your unsynced time was uploaded first.");
}

}  // namespace halvora
