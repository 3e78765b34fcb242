// Events the server pushes over the live channel and the return of the
// network.
#include <chrono>
#include <string>

#include "app/state/AppState.h"
#include "core/log/Log.h"
#include "platform/dispatch/SleepFor.h"
#include "platform/dispatch/Spawn.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

// A completion notice this soon after a completion stopped the timer is the
// second half of the same event.
constexpr auto completionEcho = std::chrono::seconds(2);
// Further returns of the network within this span are the same outage.
constexpr auto connectivitySpacing = std::chrono::seconds(60);
// A token this close to its expiry is renewed before the upload.
constexpr double tokenRefreshMarginMs = 300'000;

}  // namespace

void AppState::handleTaskArchivedFromSocket(std::int64_t taskId, const std::string& title) {
  if (!isTracking() || trackingTaskId_ != taskId) return;
  toggleTracking();
  services_.services.notify("Task archived", "\"" + title + "\" was archived. Tracking has been paused.",
                            std::nullopt);
}

void AppState::handleTaskClosedFromSocket(std::int64_t taskId, const std::string& title) {
  if (!isTracking() || trackingTaskId_ != taskId) return;
  toggleTracking();
  pausedForCompletionAt_ = clockSource_.now();
  services_.services.notify("Task completed",
                            "\"" + title + "\" was marked as completed. Tracking has been paused.", std::nullopt);
}

void AppState::handleSocketNotification(const std::string& type, const std::string& title, const std::string& body,
                                        const std::optional<std::string>& action) {
  if (action == "update:check-now") spawn(services_.services.checkForUpdate());
  const AppServiceSeam::NotifyPreferences wanted = services_.services.notifyPreferences();
  const bool gatedOff = (type == "PROJECT_ASSIGNED" && !wanted.projectAssign) ||
                        (type == "PROJECT_UNASSIGNED" && !wanted.projectUnassign) ||
                        (type == "TASK_ASSIGNED" && !wanted.taskAssign) ||
                        (type == "TASK_UNASSIGNED" && !wanted.taskUnassign) ||
                        (type == "BOARD_TASK_COMPLETED" && !wanted.taskCompleted);
  if (gatedOff) return;
  // The completion that just stopped the timer has already said so.
  if (type == "BOARD_TASK_COMPLETED" && pausedForCompletionAt_ &&
      clockSource_.now() - *pausedForCompletionAt_ < completionEcho) {
    pausedForCompletionAt_.reset();
    return;
  }
  services_.services.notify(title, body, action);
}

Task<void> AppState::handleConnectivityRestored() {
  if (!isLoggedIn()) co_return;
  // Compared this way round so the distant-past start value cannot overflow.
  if (lastConnectivityRefreshAt_ >= clockSource_.now() - connectivitySpacing) co_return;
  // Stamped before the wait, so callbacks during it are turned away.
  lastConnectivityRefreshAt_ = clockSource_.now();
  // Spread out, so clients that regain the network together do not reach
  // the server together.
  co_await sleepFor(std::chrono::seconds(services_.random(0, 14)));
  if (!isLoggedIn()) co_return;
  const double nowMs = TimeFormat::secondsSince1970(clockSource_.now()) * 1000;
  const std::optional<double> expiresMs = co_await services_.api.sessionExpiresAtMs();
  const bool due = !expiresMs || nowMs >= *expiresMs - tokenRefreshMarginMs;
  Log::info(std::string("Connectivity restored — syncing, re-fetching data") +
            (due ? " (token due — refreshing)" : " (token still valid — no rotation)"));
  // A failed renewal does not hold up the upload.
  if (due) co_await refreshSessionToken();
  co_await syncPendingTasks(true);
  co_await services_.tracker.syncNow(7000);
  co_await loadProjects();
}

}  // namespace halvora
