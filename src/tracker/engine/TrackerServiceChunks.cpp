// Cutting the open span into chunks, handing them to the outbox, the crash
// checkpoint and its replay.
#include <string>

#include "core/clock/ServerClock.h"
#include "core/log/Log.h"
#include "core/outbox/OfflineQueue.h"
#include "core/session/CurrentUserContext.h"
#include "core/store/TrackingCheckpoint.h"
#include "tracker/engine/ChunkRecovery.h"
#include "tracker/engine/TrackerService.h"

namespace halvora {

ChunkBuilder::FlushInput TrackerService::flushInput(std::optional<WallTime> clipTo,
                                                    std::optional<ChunkBuilder::Attribution> target) const {
  std::lock_guard lock(snapLock_);
  return ChunkBuilder::FlushInput{
      .clipTo = clipTo,
      .now = deps_.serverClock.currentDate(),
      .idleStartedAt = isIdle_ ? std::optional<WallTime>(idleStartedAt_) : std::nullopt,
      .tracking = {projectId_, taskId_},
      .target = target,
  };
}

void TrackerService::flush(std::optional<WallTime> clipTo, std::optional<ChunkBuilder::Attribution> target,
                           std::function<void()> whenQueued) {
  std::vector<TrackPayload> payloads = ChunkBuilder::buildFlushPayloads(chunk_, flushInput(clipTo, target));
  // Appends, checkpoint writes and deletes share ioQueue, so this delete
  // runs after the appends it follows and before any checkpoint of the span
  // that starts now. The sync pass is not part of that stream: a pass held
  // up by the network must not keep later chunks out of the outbox.
  deps_.ioQueue.async([weak = weak_from_this(), payloads = std::move(payloads), whenQueued = std::move(whenQueued)] {
    auto self = weak.lock();
    if (!self) return;
    for (const TrackPayload& payload : payloads) self->deps_.outbox.enqueue(payload);
    self->clearCheckpoint();
    if (!payloads.empty()) {
      self->deps_.background([weak] {
        if (auto alive = weak.lock()) alive->deps_.syncPass();
      });
    }
    if (whenQueued) whenQueued();
  });
}

void TrackerService::writeCheckpoint() {
  std::string text;
  {
    std::lock_guard lock(spareTextLock_);
    text.swap(spareCheckpointText_);
  }
  // Stamped with the user signed in now: a snapshot still waiting on the
  // queue when that user logs out must never be replayed into the next
  // user's account.
  if (!checkpointEncoder_.encode(chunk_, {trackingProjectId(), trackingTaskId()}, deps_.user.userId(),
                                 deps_.serverClock.currentDate(), text)) {
    return;
  }
  deps_.ioQueue.async([weak = weak_from_this(), text = std::move(text)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    TrackingCheckpoint::writeText(text, self->deps_.supportDirectory, self->deps_.clock);
    // Its storage serves the next checkpoint.
    std::lock_guard lock(self->spareTextLock_);
    self->spareCheckpointText_.swap(text);
  });
}

void TrackerService::clearCheckpoint() const { TrackingCheckpoint::clear(deps_.supportDirectory); }

std::int64_t TrackerService::recoverIfNeeded() {
  std::optional<TrackingCheckpoint::Contents> saved = TrackingCheckpoint::readFull(deps_.supportDirectory, deps_.clock);
  if (!saved) return 0;

  std::optional<TrackPayload> clamped = ChunkRecovery::clampRecoveredPayload(saved->payload, deps_.serverClock.currentDate());
  if (!clamped) {
    Log::warn("Discarding recovered chunk with invalid timestamps");
    clearCheckpoint();
    return 0;
  }
  const std::optional<std::int64_t> current = deps_.user.userId();
  if (saved->userId && current && *saved->userId != *current) {
    Log::warn("Discarding recovered chunk owned by user " + std::to_string(*saved->userId) + " (current " +
              std::to_string(*current) + ") — cross-user guard");
    clearCheckpoint();
    return 0;
  }

  std::int64_t seconds = 0;
  for (const TrackPayload& slice : ChunkRecovery::sliceRecoveredPayload(*clamped)) {
    // A crash after a flush queued its chunks and before it deleted the
    // checkpoint, or one during an earlier replay, left this slice queued
    // already: the flush's chunks start where the checkpoint does and reach
    // at least as far, and a replay cuts the same slices again.
    if (deps_.outbox.holdsChunkStartingAt(slice.trackingSessionId, slice.startedAt)) continue;
    deps_.outbox.enqueue(slice);
    seconds += slice.timeInSeconds;
  }
  // Only now: a crash before this point replays the checkpoint again, where
  // deleting it first could lose it.
  clearCheckpoint();
  deps_.syncPass();
  return seconds;
}

}  // namespace halvora
