#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/ObservableObject.h"
#include "app/state/Published.h"
#include "platform/dispatch/Executor.h"
#include "platform/time/Clock.h"

namespace halvora {

// Counts the whole seconds of the current idle period once a second, for the
// idle card and the idle prompt. The count never goes down within a period,
// so a backward correction of the server-aligned clock cannot make it drop.
// Made with std::make_shared (its timer holds it weakly); main thread only.
class IdleClock final : public ObservableObject, public std::enable_shared_from_this<IdleClock> {
 public:
  // `main` runs the timer and its ticks; `now` is the server-aligned
  // comparison clock.
  IdleClock(Executor& main, std::function<WallTime()> now);
  ~IdleClock();

  Published<std::int64_t> seconds{*this, 0};

  // Counts from `since` (the back-dated idle start), showing the first value
  // at once; a second start restarts the count with a single timer.
  void start(WallTime since);
  // Stops counting and shows 0; harmless when not counting.
  void stop();

  std::optional<WallTime> since() const { return since_; }
  bool isCounting() const { return static_cast<bool>(timer_); }

 private:
  void tick();

  Executor& main_;
  std::function<WallTime()> now_;
  std::optional<WallTime> since_;
  TimerHandle timer_;
};

}  // namespace halvora
