#include "app/wiring/TrackerAdapter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/dispatch/WorkerCall.h"
#include "tracker/engine/TrackerService.h"

namespace halvora {
namespace {

// The engine keeps its settings as int; the server's figures are clamped
// into that range rather than wrapped.
int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
}

}  // namespace

TrackerAdapter::TrackerAdapter(Dependencies dependencies) : deps_(std::move(dependencies)) {
  deps_.onInputPermissionProblem = [this] {
    if (inputProblem_) inputProblem_();
  };
  deps_.onWindowPermissionProblem = [this] {
    if (windowProblem_) windowProblem_();
  };
  deps_.onWindowPermissionResolved = [this] {
    if (windowResolved_) windowResolved_();
  };
}

void TrackerAdapter::start(std::int64_t projectId, std::optional<std::int64_t> taskId,
                           std::int64_t todayBaseSeconds) {
  deps_.tracker->start(projectId, taskId, todayBaseSeconds);
}

std::optional<std::int64_t> TrackerAdapter::stop() { return deps_.tracker->stop(); }

void TrackerAdapter::resumeFromIdle() { deps_.tracker->resumeFromIdle(); }

void TrackerAdapter::dismissIdle() { deps_.tracker->dismissIdle(); }

Task<std::int64_t> TrackerAdapter::adoptAuthoritativeToday(std::int64_t seconds) {
  return onWorker([tracker = deps_.tracker, seconds] { return tracker->adoptAuthoritativeToday(seconds); },
                  deps_.workers);
}

Task<void> TrackerAdapter::syncNow(int maxMillis) {
  return onWorker([tracker = deps_.tracker, maxMillis] { tracker->syncNow(maxMillis); }, deps_.workers);
}

Task<void> TrackerAdapter::syncPendingForLogout(int maxMillis, int minHoldMillis) {
  return onWorker(
      [tracker = deps_.tracker, maxMillis, minHoldMillis] { tracker->syncPendingForLogout(maxMillis, minHoldMillis); },
      deps_.workers);
}

Task<std::int64_t> TrackerAdapter::recoverIfNeeded() {
  return onWorker([tracker = deps_.tracker] { return tracker->recoverIfNeeded(); }, deps_.workers);
}

Task<std::int64_t> TrackerAdapter::rebaseTodayFrom(Nanos dayStart) {
  // The answer is given on the engine's queue, after every tick computed
  // before it has been posted to the main thread, where this resumes.
  return onWorker([tracker = deps_.tracker, dayStart] { return tracker->rebaseTodayFrom(dayStart); }, deps_.workers);
}

void TrackerAdapter::retargetTask(std::int64_t placeholderId, std::int64_t realId) {
  deps_.tracker->retargetTask(placeholderId, realId);
}

std::int64_t TrackerAdapter::idleThreshold() { return deps_.tracker->idleThreshold.load(); }

void TrackerAdapter::setIdleThreshold(std::int64_t seconds) { deps_.tracker->idleThreshold = clampToInt(seconds); }

void TrackerAdapter::setScreenshotInterval(std::int64_t seconds) {
  deps_.tracker->screenshotInterval = clampToInt(seconds);
}

bool TrackerAdapter::screenshotsEnabled() { return deps_.tracker->screenshotsEnabled(); }

void TrackerAdapter::setScreenshotsEnabled(bool enabled) { deps_.tracker->setScreenshotsEnabled(enabled); }

Task<bool> TrackerAdapter::hasInputMonitoringPermission() {
  return onWorker([probe = deps_.inputPermission] { return probe(); }, deps_.workers);
}

void TrackerAdapter::setOnTick(Tick callback) { deps_.tracker->onTick = std::move(callback); }

void TrackerAdapter::setOnIdle(IdleStart callback) { deps_.tracker->onIdle = std::move(callback); }

void TrackerAdapter::setOnResume(Signal callback) { deps_.tracker->onResume = std::move(callback); }

void TrackerAdapter::setOnStopped(Signal callback) { deps_.tracker->onStopped = std::move(callback); }

void TrackerAdapter::setOnPresencePause(Signal callback) { deps_.tracker->onPresencePause = std::move(callback); }

void TrackerAdapter::setOnPresenceResume(Signal callback) { deps_.tracker->onPresenceResume = std::move(callback); }

}  // namespace halvora
