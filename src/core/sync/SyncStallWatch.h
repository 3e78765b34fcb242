#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/time/Clock.h"

namespace halvora {

class ClockSkewMonitor;

// Tells a wedged chunk outbox from a slow one. It counts the sync passes in a
// row that heard the server yet settled nothing while chunks stayed stuck, at
// most one per minute of awake time so that a burst of passes (chunk cut,
// network back, login) counts once, and reports the third ("sync_stalled").
// A pass that settles a chunk or leaves none stuck starts the count again;
// one that never heard the server neither counts nor resets it.
//
// Thread-safe: overlapping passes end side by side. The lock is held only
// while counting, never across the log line, the report or a read of the
// clock-skew monitor.
class SyncStallWatch {
 public:
  // How a pass that found chunks ended.
  struct Pass {
    int stuck = 0;    // chunks left that do not wait for an offline-created task
    int settled = 0;  // chunks delivered or refused
    bool reachedServer = false;  // some upload got an HTTP answer
    std::string retryWhy;        // the cause of the latest retry
  };

  // `clock` gives the uptime that spaces counted passes; `skewMonitor` tells
  // the report whether the clock holds the outbox.
  SyncStallWatch(Clock& clock, ClockSkewMonitor& skewMonitor);
  SyncStallWatch(const SyncStallWatch&) = delete;
  SyncStallWatch& operator=(const SyncStallWatch&) = delete;

  void passEnded(const Pass& pass);

 private:
  Clock& clock_;
  ClockSkewMonitor& skewMonitor_;

  std::mutex lock_;  // guards the two below
  int stalledPasses_ = 0;
  std::optional<Nanos> lastStalledPass_;  // uptime of the last counted pass
};

}  // namespace halvora
