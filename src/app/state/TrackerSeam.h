#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/dispatch/Task.h"
#include "platform/time/Clock.h"

namespace halvora {

// The tracking engine and its input and window monitors as the application
// state uses them. The engine delivers every callback on the main thread.
class TrackerSeam {
 public:
  using Tick = std::function<void(std::int64_t shownSeconds, std::int64_t creditedSeconds)>;
  using IdleStart = std::function<void(WallTime idleStart, std::int64_t todaySeconds)>;
  using Signal = std::function<void()>;

  virtual ~TrackerSeam() = default;

  virtual void start(std::int64_t projectId, std::optional<std::int64_t> taskId, std::int64_t todayBaseSeconds) = 0;
  // Today's total at the stop instant; nothing when the engine was not tracking.
  virtual std::optional<std::int64_t> stop() = 0;
  virtual void resumeFromIdle() = 0;
  virtual void dismissIdle() = 0;
  virtual Task<std::int64_t> adoptAuthoritativeToday(std::int64_t seconds) = 0;
  virtual Task<void> syncNow(int maxMillis) = 0;
  virtual Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) = 0;
  // Seconds put back into the chunk outbox from a crash checkpoint.
  virtual Task<std::int64_t> recoverIfNeeded() = 0;
  // The day rolled over at `dayStart`, an instant of the uptime clock the
  // engine counts on (Clock::uptime): today's total restarts at what the
  // running session counted since then (0 outside a session), which it
  // returns. Ends once the engine's queue has run the rebase, so no tick
  // computed before it can arrive afterwards.
  virtual Task<std::int64_t> rebaseTodayFrom(Nanos dayStart) = 0;
  virtual void retargetTask(std::int64_t placeholderId, std::int64_t realId) = 0;
  // Seconds without input before idle is detected (180 until set).
  virtual std::int64_t idleThreshold() = 0;
  virtual void setIdleThreshold(std::int64_t seconds) = 0;
  virtual void setScreenshotInterval(std::int64_t seconds) = 0;
  virtual bool screenshotsEnabled() = 0;
  virtual void setScreenshotsEnabled(bool enabled) = 0;

  virtual void setOnTick(Tick callback) = 0;
  virtual void setOnIdle(IdleStart callback) = 0;
  virtual void setOnResume(Signal callback) = 0;
  virtual void setOnStopped(Signal callback) = 0;
  virtual void setOnPresencePause(Signal callback) = 0;
  virtual void setOnPresenceResume(Signal callback) = 0;

  // InputMonitor.
  // Probed off the main thread.
  virtual Task<bool> hasInputMonitoringPermission() = 0;
  virtual void setOnInputPermissionProblem(Signal callback) = 0;
  // ActiveWindowMonitor.
  virtual void setOnWindowPermissionProblem(Signal callback) = 0;
  virtual void setOnWindowPermissionResolved(Signal callback) = 0;
};

}  // namespace halvora
