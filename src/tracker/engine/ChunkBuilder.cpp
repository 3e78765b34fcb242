#include "tracker/engine/ChunkBuilder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/crypto/Crypto.h"
#include "platform/time/TimeFormat.h"
#include "tracker/engine/ChunkSlicing.h"

namespace halvora::ChunkBuilder {
namespace {

std::int64_t wholeSeconds(WallTime from, WallTime to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

template <class Entry>
std::vector<std::vector<Entry>> splitEntries(const std::vector<Entry>& entries, const std::vector<std::int64_t>& durations) {
  std::vector<std::vector<Entry>> slices(durations.size());
  for (const Entry& entry : entries) {
    const std::vector<std::int64_t> shares = ChunkSlicing::splitIntegerByDurations(entry.seconds, durations);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      if (shares[i] <= 0) continue;
      Entry piece = entry;
      piece.seconds = shares[i];
      slices[i].push_back(std::move(piece));
    }
  }
  return slices;
}

template <class Entry>
std::vector<Entry> values(const std::map<std::string, Entry>& table) {
  std::vector<Entry> list;
  list.reserve(table.size());
  for (const auto& [key, entry] : table) list.push_back(entry);
  return list;
}

template <class Entry>
std::optional<std::vector<Entry>> presentIfAny(std::vector<Entry> list) {
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

void BucketSums::add(const MinuteBucketPayload& b) {
  tracked += b.tracked;
  inputTracked += b.inputTracked;
  overall += b.overall;
  mouse += b.mouse;
  keyboard += b.keyboard;
}

Counters settle(std::int64_t seconds, const std::vector<MinuteBucketPayload>& buckets, std::size_t allBuckets) {
  BucketSums sums;
  for (const MinuteBucketPayload& b : buckets) sums.add(b);
  return settle(seconds, sums, allBuckets);
}

Counters settle(std::int64_t seconds, const BucketSums& sums, std::size_t allBuckets) {
  const std::int64_t covered = std::min(seconds, sums.tracked);
  const std::int64_t gap = seconds - covered;
  const std::int64_t subtract = allBuckets >= 1 && gap > kToleratedGapSeconds ? gap : 0;
  const std::int64_t cap = std::max<std::int64_t>(seconds - subtract, 0);
  return Counters{
      .subtractSeconds = subtract,
      .tracked = std::min(cap, covered),
      .inputTracked = std::min(cap, sums.inputTracked),
      .overall = std::min(cap, sums.overall),
      .mouse = std::min(cap, sums.mouse),
      .keyboard = std::min(cap, sums.keyboard),
      .cap = cap,
  };
}

MinuteBucketPayload partialBucket(const MinuteBucketState& bucket, WallTime end, std::int64_t maxSeconds) {
  const std::int64_t total = std::min(bucket.totalTime, maxSeconds);
  return MinuteBucketPayload{
      .startedAt = TimeFormat::wireText(bucket.startUtc),
      .endedAt = TimeFormat::wireText(end),
      .keyboard = bucket.keyboard,
      .mouse = bucket.mouse,
      .overall = std::min(bucket.overall, total),
      .tracked = std::min(bucket.tracked, total),
      .inputTracked = std::min(bucket.inputTracked, total),
      .totalTime = total,
  };
}

std::vector<TrackPayload> buildFlushPayloads(OpenChunk& chunk, const FlushInput& input) {
  Attribution billed = input.tracking;
  if (input.target) billed = {input.target->projectId ? input.target->projectId : input.tracking.projectId, input.target->taskId};
  if (!billed.projectId) return {};

  WallTime end = input.clipTo.value_or(input.now);
  if (input.idleStartedAt && *input.idleStartedAt < end) end = *input.idleStartedAt;
  const std::int64_t span = wholeSeconds(chunk.chunkStart, end);
  if (span < 1) {
    if (input.idleStartedAt) {
      // The idle build-up after the idle start is not worked time.
      const WallTime start = chunk.chunkStart;
      chunk.reanchor(start);
    }
    return {};
  }

  std::vector<MinuteBucketPayload> buckets = chunk.completedBuckets;
  if (chunk.bucket.totalTime >= 1) {
    std::int64_t room = chunk.bucket.totalTime;
    if (input.clipTo) room = std::min(room, wholeSeconds(chunk.bucket.startUtc, end));
    if (room >= 1) buckets.push_back(partialBucket(chunk.bucket, end, room));
  }

  std::vector<ChunkSliceWindow> windows = ChunkSlicing::buildSliceWindows(chunk.chunkStart, end, ChunkSlicing::kGridSeconds);
  if (windows.empty()) windows.push_back({chunk.chunkStart, end, span});
  std::vector<std::int64_t> durations;
  for (const ChunkSliceWindow& w : windows) durations.push_back(w.durationSeconds);

  const auto appsPerSlice = splitApps(values(chunk.apps), durations);
  const auto urlsPerSlice = splitUrls(values(chunk.urls), durations);
  auto bucketsPerSlice = ChunkSlicing::assignBucketsToSlices(buckets, windows);

  std::vector<TrackPayload> payloads;
  std::string prev = chunk.chainHash;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const std::int64_t seconds = windows[i].durationSeconds;
    payloads.push_back(linkedPayload(billed, chunk.sessionId, chunk.sessionId, prev,
                                     Slice{.start = windows[i].start,
                                           .end = windows[i].end,
                                           .seconds = seconds,
                                           .counters = settle(seconds, bucketsPerSlice[i], buckets.size()),
                                           .buckets = std::move(bucketsPerSlice[i]),
                                           .apps = appsPerSlice[i],
                                           .urls = urlsPerSlice[i]}));
    prev = *payloads.back().chunkHash;
  }

  chunk.chainHash = prev;
  chunk.reanchor(end);
  return payloads;
}

TrackPayload linkedPayload(const Attribution& billed, const std::optional<std::string>& sessionId, std::string_view chainKey,
                           std::string_view prev, Slice slice) {
  TrackPayload p{
      .projectId = billed.projectId,
      .taskId = billed.taskId,
      .startedAt = TimeFormat::wireText(slice.start),
      .endedAt = TimeFormat::wireText(slice.end),
      .timeInSeconds = slice.seconds,
      .totalTime = slice.seconds,
      .mouseCounts = slice.counters.mouse,
      .keyboardCounts = slice.counters.keyboard,
      .subtractSeconds = slice.counters.subtractSeconds,
      .tracked = slice.counters.tracked,
      .inputTracked = slice.counters.inputTracked,
      .overall = slice.counters.overall,
      .trackingSessionId = sessionId,
      .prevHash = std::string(prev),
      .activityMinutes = presentIfAny(std::move(slice.buckets)),
      .apps = presentIfAny(std::move(slice.apps)),
      .urls = presentIfAny(std::move(slice.urls)),
  };
  p.chunkHash = computeChunkHash(chainKey, prev, p);
  return p;
}

std::vector<std::vector<TrackApp>> splitApps(const std::vector<TrackApp>& apps, const std::vector<std::int64_t>& durations) {
  return splitEntries(apps, durations);
}

std::vector<std::vector<TrackUrl>> splitUrls(const std::vector<TrackUrl>& urls, const std::vector<std::int64_t>& durations) {
  return splitEntries(urls, durations);
}

std::string computeChunkHash(std::string_view sessionId, std::string_view prev, const HashedFields& f) {
  char number[24];
  std::string text;
  text.reserve(160);
  const auto field = [&](std::int64_t value) {
    text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
    text += '|';
  };
  const auto optionalField = [&](const std::optional<std::int64_t>& value) {
    if (value) {
      field(*value);
    } else {
      text += '|';
    }
  };
  optionalField(f.projectId);
  optionalField(f.taskId);
  text.append(f.startedAt).append("|").append(f.endedAt).append("|");
  field(f.timeInSeconds);
  field(f.mouseCounts);
  field(f.keyboardCounts);
  field(f.subtractSeconds);
  text += prev;
  return Crypto::hexEncode(Crypto::hmacSha256(sessionId, text));
}

std::string computeChunkHash(std::string_view sessionId, std::string_view prev, const TrackPayload& p) {
  return computeChunkHash(sessionId, prev,
                          HashedFields{.projectId = p.projectId,
                                       .taskId = p.taskId,
                                       .startedAt = p.startedAt,
                                       .endedAt = p.endedAt,
                                       .timeInSeconds = p.timeInSeconds,
                                       .mouseCounts = p.mouseCounts,
                                       .keyboardCounts = p.keyboardCounts,
                                       .subtractSeconds = p.subtractSeconds});
}

}  // namespace halvora::ChunkBuilder
