#include "platform/dispatch/TurnGate.h"

namespace halvora {

TurnGate::Turn TurnGate::enter(Wait wait) {
  std::unique_lock lock(mutex_);
  if (wait == Wait::behindEveryone) {
    changed_.wait(lock, [this] { return !running_ && waiting_ == 0; });
  } else if (running_) {
    if (wait == Wait::never || (wait == Wait::unlessOneWaits && waiting_ > 0)) return Turn();
    ++waiting_;
    changed_.wait(lock, [this] { return !running_; });
    --waiting_;
  }
  running_ = true;
  return Turn(this);
}

void TurnGate::leave() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
}

}  // namespace halvora
