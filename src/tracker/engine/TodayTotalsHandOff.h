#pragma once

#include <cstdint>
#include <memory>

#include "platform/dispatch/Executor.h"

namespace halvora {

class TrackerService;

// Today's totals after each tick, on their way from the tracker queue to the
// engine's onTick on the main thread without an allocation per tick: the
// totals wait in a slot, and the work posted to the main executor holds only
// the slot's address and the tick's number, which fits std::function's
// inline storage.
//
// Slots live in static storage and are reused once their engine has gone,
// never freed: work still queued on the main thread for a gone engine (an
// executor may run it long after, or drop it unrun) then finds its number
// no longer kept and does nothing. The last kKept ticks are kept, so a main
// thread running behind still sees each tick's own pair, in order; further
// behind, the oldest are skipped and the newer ticks' work follows.
class TodayTotalsHandOff {
 public:
  static constexpr std::size_t kKept = 16;

  TodayTotalsHandOff();
  ~TodayTotalsHandOff();
  TodayTotalsHandOff(const TodayTotalsHandOff&) = delete;
  TodayTotalsHandOff& operator=(const TodayTotalsHandOff&) = delete;

  // The engine whose onTick gets the totals; set once, after it is made.
  void bind(std::weak_ptr<TrackerService> engine);
  // Keeps one tick's totals and returns the work that hands them to the
  // engine's onTick; run it on the main thread.
  Work publish(std::int64_t live, std::int64_t credited);

  struct Slot;

 private:
  Slot* slot_;
};

}  // namespace halvora
