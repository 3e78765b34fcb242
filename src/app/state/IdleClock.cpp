#include "app/state/IdleClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace halvora {

IdleClock::IdleClock(Executor& main, std::function<WallTime()> now) : main_(main), now_(std::move(now)) {}

IdleClock::~IdleClock() { timer_.cancel(); }

void IdleClock::start(WallTime since) {
  since_ = since;
  seconds.set(0);
  tick();
  timer_.cancel();
  std::weak_ptr<IdleClock> weak = weak_from_this();
  Executor& main = main_;
  // A firing only queues the tick, as a timer on the main run loop hops to
  // the main actor: a stop() between the two leaves the count at 0.
  timer_ = main_.repeating(std::chrono::seconds(1), std::chrono::seconds(1), [weak, &main] {
    main.async([weak] {
      if (auto clock = weak.lock()) clock->tick();
    });
  });
}

void IdleClock::stop() {
  timer_.cancel();
  timer_ = TimerHandle();
  since_.reset();
  seconds.set(0);
}

void IdleClock::tick() {
  if (!since_) return;
  const double elapsed = std::chrono::duration<double>(now_() - *since_).count();
  const auto whole = static_cast<std::int64_t>(std::trunc(elapsed));
  seconds.set(std::max(seconds.get(), whole));
}

}  // namespace halvora
