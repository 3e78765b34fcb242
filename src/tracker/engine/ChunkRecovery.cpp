#include "tracker/engine/ChunkRecovery.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/log/Log.h"
#include "platform/time/TimeFormat.h"
#include "tracker/engine/ChunkSlicing.h"

namespace halvora::ChunkRecovery {
namespace {

std::int64_t wholeSeconds(WallTime from, WallTime to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::string chainKey(const TrackPayload& p) { return p.trackingSessionId.value_or(""); }
std::string chainPrev(const TrackPayload& p) { return p.prevHash.value_or(std::string(ChunkBuilder::kGenesisHash)); }

}  // namespace

std::optional<TrackPayload> clampRecoveredPayload(TrackPayload payload, WallTime now) {
  const std::optional<WallTime> start = TimeFormat::parseWireText(payload.startedAt);
  const std::optional<WallTime> parsedEnd = TimeFormat::parseWireText(payload.endedAt);
  if (!start || !parsedEnd) return std::nullopt;

  WallTime end = std::min(*parsedEnd, now);
  const std::int64_t length = wholeSeconds(*start, end);
  if (end - *start > std::chrono::seconds(kMaxRecoveredSeconds)) {
    Log::warn("Recovered chunk clamped from " + std::to_string(length) + "s to " + std::to_string(kMaxRecoveredSeconds) +
              "s (clock skew?)");
    end = *start + std::chrono::seconds(kMaxRecoveredSeconds);
  }
  if (end <= *start) return std::nullopt;
  if (end == *parsedEnd) return payload;

  payload.endedAt = TimeFormat::wireText(end);
  payload.timeInSeconds = payload.totalTime = wholeSeconds(*start, end);
  payload.chunkHash = ChunkBuilder::computeChunkHash(chainKey(payload), chainPrev(payload), payload);
  return payload;
}

std::vector<TrackPayload> sliceRecoveredPayload(const TrackPayload& payload) {
  const std::optional<WallTime> start = TimeFormat::parseWireText(payload.startedAt);
  const std::optional<WallTime> end = TimeFormat::parseWireText(payload.endedAt);
  if (!start || !end || *end <= *start) return {payload};
  const std::vector<ChunkSliceWindow> windows = ChunkSlicing::buildSliceWindows(*start, *end, ChunkSlicing::kGridSeconds);
  if (windows.size() < 2) return {payload};

  std::vector<std::int64_t> durations;
  for (const ChunkSliceWindow& w : windows) durations.push_back(w.durationSeconds);
  const std::vector<std::int64_t> keyboardShares = ChunkSlicing::splitIntegerByDurations(payload.keyboardCounts, durations);
  const std::vector<std::int64_t> mouseShares = ChunkSlicing::splitIntegerByDurations(payload.mouseCounts, durations);
  const std::vector<MinuteBucketPayload> allBuckets = payload.activityMinutes.value_or(std::vector<MinuteBucketPayload>{});
  auto bucketsPerSlice = ChunkSlicing::assignBucketsToSlices(allBuckets, windows);
  const auto appsPerSlice = ChunkBuilder::splitApps(payload.apps.value_or(std::vector<TrackApp>{}), durations);
  const auto urlsPerSlice = ChunkBuilder::splitUrls(payload.urls.value_or(std::vector<TrackUrl>{}), durations);

  const std::string key = chainKey(payload);
  std::string prev = chainPrev(payload);
  std::vector<TrackPayload> slices;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const std::int64_t seconds = windows[i].durationSeconds;
    ChunkBuilder::Counters c = ChunkBuilder::settle(seconds, bucketsPerSlice[i], allBuckets.size());
    if (bucketsPerSlice[i].empty()) {
      // Without buckets the slice's share of the chunk's own counts stands in.
      c.mouse = std::min(c.cap, mouseShares[i]);
      c.keyboard = std::min(c.cap, keyboardShares[i]);
    }
    slices.push_back(ChunkBuilder::linkedPayload({payload.projectId, payload.taskId}, payload.trackingSessionId, key, prev,
                                                 {.start = windows[i].start,
                                                  .end = windows[i].end,
                                                  .seconds = seconds,
                                                  .counters = c,
                                                  .buckets = std::move(bucketsPerSlice[i]),
                                                  .apps = appsPerSlice[i],
                                                  .urls = urlsPerSlice[i]}));
    prev = *slices.back().chunkHash;
  }
  Log::info("Re-sliced recovered chunk into " + std::to_string(slices.size()) + " grid slices");
  return slices;
}

}  // namespace halvora::ChunkRecovery
