#include "core/sync/SyncStallWatch.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/clock/ClockSkewMonitor.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"

namespace halvora {

namespace {

// Counted stall passes must lie at least this far apart in awake time.
constexpr std::chrono::seconds stallSpacing{60};
constexpr int stallReportAt = 3;

}  // namespace

SyncStallWatch::SyncStallWatch(Clock& clock, ClockSkewMonitor& skewMonitor)
    : clock_(clock), skewMonitor_(skewMonitor) {}

void SyncStallWatch::passEnded(const Pass& pass) {
  const Nanos uptimeNow = clock_.uptime();
  int stalledPasses = 0;
  bool reportStall = false;
  {
    std::lock_guard lock(lock_);
    if (pass.stuck > 0 && pass.settled == 0) {
      // Only passes that heard the server count: offline or on clock hold,
      // nothing is known about why the outbox does not move.
      if (pass.reachedServer && (!lastStalledPass_ || uptimeNow - *lastStalledPass_ >= stallSpacing)) {
        ++stalledPasses_;
        lastStalledPass_ = uptimeNow;
        reportStall = stalledPasses_ == stallReportAt;
      }
    } else {
      stalledPasses_ = 0;
      lastStalledPass_.reset();
    }
    stalledPasses = stalledPasses_;
  }
  if (!reportStall) return;

  const bool clockHold = skewMonitor_.isHolding() || skewMonitor_.isAhead();
  const double skewSeconds = skewMonitor_.offsetSeconds();
  Log::warn("Sync: STALLED — " + std::to_string(stalledPasses) + " consecutive drains delivered nothing, " +
            std::to_string(pass.stuck) + " queued (clockHold=" + (clockHold ? "true" : "false") + ")");
  ErrorReporter::report({.kind = "sync_stalled",
                         .message = "Queue wedged: " + std::to_string(stalledPasses) +
                                    " consecutive drains delivered 0 of " + std::to_string(pass.stuck) +
                                    " queued item(s)",
                         .context = {{"pending", std::int64_t{pass.stuck}},
                                     {"retry_why", pass.retryWhy},
                                     {"clock_hold", clockHold},
                                     {"skew_seconds", static_cast<std::int64_t>(std::trunc(skewSeconds))}},
                         .throttleKey = "sync-stalled"});
}

}  // namespace halvora
