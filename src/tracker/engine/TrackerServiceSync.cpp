// The bounded sync of manual refresh, day rollover, logout and quit.
#include <algorithm>
#include <chrono>
#include <future>

#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/screenshot/ScreenshotControl.h"

namespace halvora {

namespace {

constexpr std::int64_t kRetrySpacingMillis = 750;

}  // namespace

std::int64_t TrackerService::elapsedMillis(Nanos since) const {
  return std::chrono::duration_cast<Millis>(deps_.clock.uptime() - since).count();
}

void TrackerService::syncNow(std::int64_t maxMillis) { syncBounded(maxMillis); }

void TrackerService::syncPendingForLogout(std::int64_t maxMillis, std::int64_t minHoldMillis) {
  const Nanos entry = deps_.clock.uptime();
  syncBounded(maxMillis);
  const std::int64_t elapsed = elapsedMillis(entry);
  if (elapsed < minHoldMillis) deps_.sleep(Millis(minHoldMillis - elapsed));
}

void TrackerService::syncBounded(std::int64_t maxMillis) {
  const Nanos entry = deps_.clock.uptime();
  // The forced screenshot upload runs alongside everything below and is
  // never cancelled; it may outlive this call.
  auto uploaded = std::make_shared<std::promise<void>>();
  const std::shared_future<void> screenshots = uploaded->get_future().share();
  deps_.background([weak = weak_from_this(), uploaded] {
    if (auto self = weak.lock()) self->deps_.screenshots.flushPending(true);
    uploaded->set_value();
  });

  flushPendingNow(now());
  std::size_t waiting = deps_.outbox.count();
  // The budget is tested between steps only: a pass that has begun runs to
  // its end.
  while (waiting > 0 && elapsedMillis(entry) < maxMillis) {
    if (!deps_.hasSession()) break;
    deps_.syncPass();
    waiting = deps_.outbox.count();
    const std::int64_t elapsed = elapsedMillis(entry);
    if (waiting == 0 || elapsed >= maxMillis) break;
    deps_.sleep(Millis(std::min(maxMillis - elapsed, kRetrySpacingMillis)));
    waiting = deps_.outbox.count();
  }
  const std::int64_t left = maxMillis - elapsedMillis(entry);
  if (left > 0) awaitBounded(screenshots, left);
}

void TrackerService::flushPendingNow(WallTime clipTo) {
  auto queued = std::make_shared<std::promise<void>>();
  std::future<void> done = queued->get_future();
  deps_.queue.async([weak = weak_from_this(), clipTo, queued] {
    auto self = weak.lock();
    if (!self) return queued->set_value();
    std::vector<TrackPayload> payloads = ChunkBuilder::buildFlushPayloads(self->chunk_, self->flushInput(clipTo, std::nullopt));
    // Behind every append and checkpoint write asked for before, like any
    // other flush; the bounded loop decides about sync passes.
    self->deps_.ioQueue.async([weak, payloads = std::move(payloads), queued] {
      if (auto alive = weak.lock(); alive && !payloads.empty()) {
        for (const TrackPayload& payload : payloads) alive->deps_.outbox.enqueue(payload);
        alive->clearCheckpoint();
      }
      queued->set_value();
    });
  });
  done.wait();
}

bool TrackerService::awaitBounded(const std::shared_future<void>& task, std::int64_t ms) const {
  return deps_.waitFor(task, Millis(ms));
}

}  // namespace halvora
