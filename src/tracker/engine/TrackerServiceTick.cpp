// The once-a-second tick: clock-step check, idle check, crediting into the
// minute bucket and the front application's and page's seconds, the chunk
// and checkpoint cadences, and today's totals for the application.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/input/InputActivity.h"
#include "tracker/window/FrontWindow.h"

namespace halvora {

namespace {

using std::chrono::seconds;

constexpr std::int64_t kMaxCreditPerTick = 5;
constexpr double kStarvedTickSeconds = 3.0;
constexpr Nanos kStarveReportSpacing = std::chrono::seconds(600);
constexpr double kFallbackReportAfterSeconds = 600.0;
constexpr std::int64_t kBucketSeconds = 60;
constexpr std::int64_t kChunkSeconds = 600;
constexpr std::int64_t kCheckpointSeconds = 5;

double toSeconds(Nanos n) { return std::chrono::duration<double>(n).count(); }

std::string format1(const char* pattern, double value, long extra) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value, extra);
  return text;
}

}  // namespace

void TrackerService::onTickInternal() {
  noticeClockStep();
  if (suspendedSinceLastTick()) resumeAfterSuspend({});
  if (checkIdle()) return;
  const std::int64_t credited = creditSeconds();
  deps_.input.checkHealth();
  const InputCounts counts = deps_.input.drainCounts();
  const bool active = classifyActivity(counts, credited);
  credit(credited, active, counts);
  creditFrontWindow(credited);

  std::int64_t secs;
  {
    std::lock_guard lock(snapLock_);
    secs = sessionSecs_;
  }
  if (secs >= flushJitterSecs_ + kChunkSeconds && secs - lastFlushSecs_ >= kChunkSeconds) {
    lastFlushSecs_ = secs;
    flush(std::nullopt, std::nullopt);
  }
  if (secs - lastCheckpointSecs_ >= kCheckpointSeconds) {
    lastCheckpointSecs_ = secs;
    writeCheckpoint();
  }
  report();
}

bool TrackerService::checkIdle() {
  const std::int64_t filtered = deps_.input.filteredIdleSeconds();
  const int threshold = idleThreshold.load();
  {
    std::lock_guard lock(snapLock_);
    if (isIdle_ || filtered < threshold) return false;
    if (idleSuppressedUntil_ && deps_.clock.uptime() <= *idleSuppressedUntil_) return false;
  }
  const std::string diag = deps_.input.idleDiagnostics();
  Log::warn("[idle] triggered: filtered=" + std::to_string(filtered) + "s threshold=" + std::to_string(threshold) + "s " +
            diag);
  if (!deps_.input.isTapAlive()) {
    ErrorReporter::report({.kind = "idle_with_dead_tap",
                           .message = "Idle triggered while the input tap was dead (OS counter only)",
                           .context = {{"filtered_idle", std::int64_t{filtered}},
                                       {"threshold", std::int64_t{threshold}},
                                       {"diag", diag}},
                           .throttleKey = "idle-dead-tap"});
  }
  triggerIdle(seconds(filtered));
  return true;
}

std::int64_t TrackerService::creditSeconds() {
  const Nanos now = deps_.clock.uptime();
  std::int64_t credited = 1;
  if (lastTickUptime_) {
    const double elapsed = toSeconds(now - *lastTickUptime_);
    credited = std::clamp<std::int64_t>(std::llround(elapsed), 1, kMaxCreditPerTick);
    if (elapsed > kStarvedTickSeconds && (!lastStarveReport_ || now - *lastStarveReport_ > kStarveReportSpacing)) {
      lastStarveReport_ = now;
      Log::warn(format1("Tick starved: %.1fs between ticks (credited %lds)", elapsed, static_cast<long>(credited)));
      ErrorReporter::report({.kind = "tick_starved",
                             .message = format1("Tracker tick starved %.1fs", elapsed, 0),
                             .context = {{"elapsed_s", static_cast<std::int64_t>(elapsed)},
                                         {"credited", std::int64_t{credited}}},
                             .throttleKey = "tick-starved"});
    }
  }
  lastTickUptime_ = now;
  lastTickBoot_ = deps_.clock.bootTime();
  lastTickAt_ = deps_.serverClock.currentDate();
  return credited;
}

bool TrackerService::classifyActivity(const InputCounts& counts, std::int64_t credited) {
  if (counts.keyboard > 0 || counts.mouse > 0) {
    osActivityFallbackLogged_ = false;
    osActivityFallbackSent_ = false;
    return true;
  }
  if (deps_.input.isTapDelivering()) return false;
  // No tap, or a tap silent for over a minute: the OS idle counter decides.
  const bool active = deps_.input.lastRawOsIdle() < credited + 1;
  if (!active) return false;

  const double now = toSeconds(deps_.clock.uptime());
  if (!osActivityFallbackLogged_) {
    if (deps_.input.isTapDelivering()) return true;
    Log::warn("[activity] input tap not delivering — counting activity from the OS idle counter");
    osActivityFallbackLogged_ = true;
    osActivityFallbackSent_ = false;
    osActivityFallbackSince_ = now;
  }
  if (!osActivityFallbackSent_ && now - osActivityFallbackSince_ >= kFallbackReportAfterSeconds) {
    osActivityFallbackSent_ = true;
    ErrorReporter::report({.kind = "activity_os_counter_fallback",
                           .message = "Input tap not delivering; activity counted from the OS idle counter",
                           .context = {{"diag", deps_.input.idleDiagnostics()},
                                       {"blind_seconds", static_cast<std::int64_t>(now - osActivityFallbackSince_)}},
                           .throttleKey = "activity-os-fallback"});
  }
  return true;
}

void TrackerService::credit(std::int64_t credited, bool active, const InputCounts& counts) {
  MinuteBucketState& bucket = chunk_.bucket;
  for (std::int64_t i = 0; i < credited; ++i) {
    std::int64_t secs;
    WallTime start;
    {
      std::lock_guard lock(snapLock_);
      secs = ++sessionSecs_;
      start = sessionStart_;
    }
    ++bucket.totalTime;
    ++bucket.tracked;
    if (active) {
      ++bucket.inputTracked;
      ++bucket.overall;
    }
    if (counts.keyboard > 0) ++bucket.keyboard;
    if (counts.mouse > 0) ++bucket.mouse;
    if (bucket.totalTime >= kBucketSeconds) {
      // Bucket times are positions on the session's credited-time axis.
      const WallTime end = start + seconds(secs);
      bucket.startUtc = end - seconds(bucket.totalTime);
      chunk_.completedBuckets.push_back(bucket.toPayload(end));
      bucket = MinuteBucketState{.startUtc = end};
    }
  }
}

void TrackerService::creditFrontWindow(std::int64_t credited) {
  deps_.window.snapshotInto(front_);
  const WindowSnapshot& front = front_;
  if (!front.appName.empty()) {
    auto found = chunk_.apps.find(front.appName);
    if (found != chunk_.apps.end()) {
      found->second.seconds += credited;
    } else if (chunk_.apps.size() < OpenChunk::kMaxEntries) {
      chunk_.apps.emplace(front.appName,
                          TrackApp{.appName = front.appName, .name = front.appName, .seconds = credited, .url = front.url});
      ++chunk_.entriesRevision;
    }
  }
  if (front.url && front.website) {
    const std::string& key = pageKey(front);
    auto found = chunk_.urls.find(key);
    if (found != chunk_.urls.end()) {
      found->second.seconds += credited;
    } else if (chunk_.urls.size() < OpenChunk::kMaxEntries) {
      chunk_.urls.emplace(key, TrackUrl{.appName = front.appName,
                                        .name = front.appName,
                                        .website = *front.website,
                                        .url = *front.url,
                                        .seconds = credited,
                                        .title = front.title});
      ++chunk_.entriesRevision;
    }
  }
}

const std::string& TrackerService::pageKey(const WindowSnapshot& front) {
  pageKey_.assign(*front.website).append("|").append(*front.url);
  return pageKey_;
}

void TrackerService::report() {
  std::int64_t live, credited;
  {
    std::lock_guard lock(snapLock_);
    live = std::max<std::int64_t>(todayBase_ + sessionElapsedSecondsLocked(), 0);
    credited = std::max<std::int64_t>(todayBase_ + sessionSecs_, 0);
  }
  deps_.main.async(todayTotals_.publish(live, credited));
}

}  // namespace halvora
