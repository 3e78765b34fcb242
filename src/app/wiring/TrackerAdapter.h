#pragma once

#include <functional>
#include <memory>

#include "app/state/TrackerSeam.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

class TrackerService;

// The tracking engine and its monitors behind the state's TrackerSeam. The
// engine's own entry points return at once and are called directly; its
// blocking ones run on the worker pool. The engine delivers its callbacks on
// the main executor already.
//
// The monitors' permission callbacks are set once, before the monitors
// start, to relays that call what the state set here; the monitors post
// them to the main executor, where the relays run.
class TrackerAdapter final : public TrackerSeam {
 public:
  struct Dependencies {
    std::shared_ptr<TrackerService> tracker;
    WorkerPool& workers;
    // InputMonitor::hasInputMonitoringPermission.
    std::function<bool()> inputPermission;
    // InputMonitor::onPermissionProblem and ActiveWindowMonitor's
    // onPermissionProblem and onPermissionResolved.
    std::function<void()>& onInputPermissionProblem;
    std::function<void()>& onWindowPermissionProblem;
    std::function<void()>& onWindowPermissionResolved;
  };

  explicit TrackerAdapter(Dependencies dependencies);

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
  std::int64_t idleThreshold() override;
  void setIdleThreshold(std::int64_t seconds) override;
  void setScreenshotInterval(std::int64_t seconds) override;
  bool screenshotsEnabled() override;
  void setScreenshotsEnabled(bool enabled) override;

  void setOnTick(Tick callback) override;
  void setOnIdle(IdleStart callback) override;
  void setOnResume(Signal callback) override;
  void setOnStopped(Signal callback) override;
  void setOnPresencePause(Signal callback) override;
  void setOnPresenceResume(Signal callback) override;

  Task<bool> hasInputMonitoringPermission() override;
  void setOnInputPermissionProblem(Signal callback) override { inputProblem_ = std::move(callback); }
  void setOnWindowPermissionProblem(Signal callback) override { windowProblem_ = std::move(callback); }
  void setOnWindowPermissionResolved(Signal callback) override { windowResolved_ = std::move(callback); }

 private:
  Dependencies deps_;
  // Main thread only.
  Signal inputProblem_;
  Signal windowProblem_;
  Signal windowResolved_;
};

}  // namespace halvora
