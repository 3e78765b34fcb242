#pragma once

#include <optional>

#include "platform/time/Clock.h"

namespace halvora {

// The toast's countdown bar as numbers: 3.5 s of unhovered time, used up in
// runs between hovers. While hovered the bar is frozen at the share not yet
// used; leaving runs it out over what is left.
class BannerCountdown {
 public:
  static constexpr double total = 3.5;

  // The first run starts when the toast is made.
  explicit BannerCountdown(Nanos now) : runStart_(now) {}

  // The pointer entered: ends the current run, if one is going, and gives
  // the fraction of the bar to freeze at.
  double pause(Nanos now);
  // The pointer left: starts a run and gives its length in seconds, 0 once
  // the time is used up.
  double resume(Nanos now);

  double usedBefore() const { return usedBefore_; }
  bool running() const { return runStart_.has_value(); }
  // The bar's share left, going by the runs already ended.
  double frozenBar() const;

 private:
  double usedBefore_ = 0;
  std::optional<Nanos> runStart_;
};

}  // namespace halvora
