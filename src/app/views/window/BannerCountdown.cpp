#include "app/views/window/BannerCountdown.h"

#include <algorithm>
#include <chrono>

namespace halvora {

double BannerCountdown::pause(Nanos now) {
  if (runStart_) usedBefore_ += std::chrono::duration<double>(now - *runStart_).count();
  runStart_.reset();
  return frozenBar();
}

double BannerCountdown::resume(Nanos now) {
  runStart_ = now;
  return std::max(0.0, total - usedBefore_);
}

double BannerCountdown::frozenBar() const { return std::max(0.0, 1 - usedBefore_ / total); }

}  // namespace halvora
