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
  onQueue([at, queued](TrackerService& self) { self.flush(at, std::nullopt, [queued] { queued->set_value(); }); });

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
  // Returning lets the machine sleep; the span up to now must be on disk
  // by then, not just in memory.
  done.wait_for(kSleepFlushWait);
}

void TrackerService::handleWake() {
  onQueue([](TrackerService& self) {
    {
      std::lock_guard lock(self.snapLock_);
      if (!self.isTracking_ || self.isIdle_) return;
    }
    // What was credited since the sleep flush is not worked time.
    self.chunk_.reanchor(self.now());
  });
  deps_.input.restart();
  deps_.background([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->deps_.flushDeferredKeychain();
  });
  if (isTracking()) {
    postMain([](TrackerService& self) {
      if (self.onPresenceResume) self.onPresenceResume();
    });
  }
}

}  // namespace halvora
