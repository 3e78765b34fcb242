// Sleep, wake, screen lock and unlock: the power monitor's two handlers.
#include <chrono>
#include <future>

#include "core/clock/ServerClock.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/input/InputActivity.h"
#include "tracker/power/PowerEvents.h"

namespace halvora {

namespace {

// The power monitor holds off the suspend until the sleep handler returns,
// and the system grants such a delay only a few seconds.
constexpr std::chrono::seconds kSleepFlushWait{4};
// Boot time outgrowing uptime by more than this between two ticks is a
// suspend, not the jitter of reading two clocks.
constexpr Nanos kSuspendGap = std::chrono::seconds(2);
// A sleep or wake signal this soon after a suspend was handled without it,
// with no suspend since, is that suspend's signal delivered after the wake.
constexpr Nanos kLateSignalWindow = std::chrono::seconds(10);

}  // namespace

void TrackerService::startPowerMonitor() {
  std::weak_ptr<TrackerService> weak = weak_from_this();
  deps_.power.setHandlers(
      [weak] {
        if (auto self = weak.lock()) self->handleSleep();
      },
      [weak] {
        if (auto self = weak.lock()) self->handleWake();
      });
  deps_.power.start();
}

void TrackerService::handleSleep() {
  const WallTime at = now();
  auto queued = std::make_shared<std::promise<void>>();
  std::future<void> done = queued->get_future();
  onQueue([at, queued](TrackerService& self) { self.sleepInternal(at, [queued] { queued->set_value(); }); });
  // Returning lets the machine sleep; the span up to now must be on disk
  // by then, not just in memory.
  done.wait_for(kSleepFlushWait);
}

void TrackerService::handleWake() {
  onQueue([](TrackerService& self) { self.wakeInternal(); });
}

void TrackerService::sleepInternal(WallTime at, const std::function<void()>& whenQueued) {
  if (lateSignal()) {
    whenQueued();
  } else if (suspendedSinceLastTick()) {
    resumeAfterSuspend(whenQueued);
  } else {
    flush(at, std::nullopt, whenQueued);
    sleepClosed_ = true;
    pauseIfTracking();
  }
}

void TrackerService::wakeInternal() {
  if (lateSignal()) return;
  if (suspendedSinceLastTick()) {
    resumeAfterSuspend({});
  } else {
    wakeUp(now());
  }
}

bool TrackerService::suspendedSinceLastTick() const {
  if (!lastTickUptime_) return false;
  const Nanos asleep = (deps_.clock.bootTime() - lastTickBoot_) - (deps_.clock.uptime() - *lastTickUptime_);
  return asleep > kSuspendGap;
}

void TrackerService::resumeAfterSuspend(const std::function<void()>& whenQueued) {
  if (sleepClosed_) {
    // Its sleep signal came in time and closed the span.
    if (whenQueued) whenQueued();
  } else {
    flush(lastTickAt_, std::nullopt, whenQueued);
    pauseIfTracking();
  }
  // The sleep began at the last tick at the latest, so the uptime since
  // then was all spent awake after the wake. Counted into the last tick's
  // boot time, the suspend is seen no more and the next tick credits that
  // awake time.
  const Nanos uptime = deps_.clock.uptime();
  const Nanos awake = uptime - *lastTickUptime_;
  lastTickBoot_ = deps_.clock.bootTime() - awake;
  wakeUp(deps_.serverClock.currentDate() - awake);
  suspendHandledAt_ = uptime;
  suspendedTotalThen_ = deps_.clock.bootTime() - uptime;
}

bool TrackerService::lateSignal() const {
  if (!suspendHandledAt_) return false;
  const Nanos uptime = deps_.clock.uptime();
  const Nanos suspendedSince = (deps_.clock.bootTime() - uptime) - suspendedTotalThen_;
  return uptime - *suspendHandledAt_ < kLateSignalWindow && suspendedSince <= kSuspendGap;
}

void TrackerService::pauseIfTracking() {
  bool pause;
  {
    std::lock_guard lock(snapLock_);
    pause = isTracking_ && !isIdle_;
  }
  if (pause) {
    postMain([](TrackerService& self) {
      if (self.onPresencePause) self.onPresencePause();
    });
  }
}

void TrackerService::wakeUp(WallTime awakeSince) {
  bool tracking, idle;
  {
    std::lock_guard lock(snapLock_);
    tracking = isTracking_;
    idle = isIdle_;
  }
  // What was credited since the sleep flush is not worked time.
  if (tracking && !idle) chunk_.reanchor(awakeSince);
  sleepClosed_ = false;
  deps_.input.restart();
  deps_.background([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->deps_.flushDeferredKeychain();
  });
  if (tracking) {
    postMain([](TrackerService& self) {
      if (self.onPresenceResume) self.onPresenceResume();
    });
  }
}

}  // namespace halvora
