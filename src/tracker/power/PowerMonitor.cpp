#include "tracker/power/PowerMonitor.h"

#include "core/log/Log.h"

namespace halvora {

PowerMonitor::PowerMonitor(PowerSource& source) : source_(source) {}

PowerMonitor::~PowerMonitor() { stop(); }

void PowerMonitor::setHandlers(std::function<void()> onSleep, std::function<void()> onWake) {
  onSleep_ = std::move(onSleep);
  onWake_ = std::move(onWake);
}

void PowerMonitor::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    locked_ = false;
  }
  // Both return at once: the source asks the system's services on its own
  // thread, so a slow logind never holds up the caller (the main thread,
  // when the user presses play).
  source_.start({.prepareForSleep = [this](bool sleeping) { prepareForSleep(sleeping); },
                 .lockChanged = [this](bool locked) { lockChanged(locked); },
                 .sleepUnobserved = [this] { sleepUnobserved(); }});
  source_.takeSleepInhibitor();
}

void PowerMonitor::sleepUnobserved() {
  {
    std::lock_guard lock(mutex_);
    if (unavailableLogged_) return;
    unavailableLogged_ = true;
  }
  Log::warn("PowerMonitor: no system bus or logind — sleep and session lock go unobserved");
}

void PowerMonitor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    started_ = false;
  }
  source_.stop();
  source_.releaseSleepInhibitor();
}

bool PowerMonitor::isStarted() {
  std::lock_guard lock(mutex_);
  return started_;
}

void PowerMonitor::prepareForSleep(bool sleeping) {
  if (!isStarted()) return;
  if (sleeping) {
    if (onSleep_) onSleep_();
    // Only now may the machine sleep: the handler returns once its flush is
    // safely queued.
    source_.releaseSleepInhibitor();
  } else {
    source_.takeSleepInhibitor();
    if (onWake_) onWake_();
  }
}

void PowerMonitor::lockChanged(bool locked) {
  {
    std::lock_guard lock(mutex_);
    if (!started_ || locked == locked_) return;
    locked_ = locked;
  }
  if (locked) {
    if (onSleep_) onSleep_();
  } else if (onWake_) {
    onWake_();
  }
}

}  // namespace halvora
