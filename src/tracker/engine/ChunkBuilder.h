#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/MinuteBucketPayload.h"
#include "core/models/TrackApp.h"
#include "core/models/TrackPayload.h"
#include "core/models/TrackUrl.h"
#include "platform/time/Clock.h"
#include "tracker/engine/OpenChunk.h"

// Turns the open span of a session into the chunks that go to the server:
// one per grid slice, each linked into the session's hash chain.
namespace halvora::ChunkBuilder {

// Where every session's chain starts, and what stands in for a missing
// previous link when a checkpoint is replayed. Fixed for good: the server
// checks chains from it.
inline constexpr std::string_view kGenesisHash = "0000000000000000000000000000000000000000000000000000000000000000";

// Uncovered seconds a chunk may hold before they are subtracted.
inline constexpr std::int64_t kToleratedGapSeconds = 90;

// The project and task a chunk is billed to.
struct Attribution {
  std::optional<std::int64_t> projectId{};
  std::optional<std::int64_t> taskId{};
};

struct FlushInput {
  // The end asked for; none: `now`.
  std::optional<WallTime> clipTo{};
  // The server-aligned present.
  WallTime now{};
  // Set while the session is idle: no chunk reaches past it.
  std::optional<WallTime> idleStartedAt{};
  // The session's own project and task.
  Attribution tracking{};
  // Stop passes what was tracked when it was called; its absent project
  // falls back to the session's, its task is taken as it is.
  std::optional<Attribution> target{};
};

// The chunks of the open span in time order, the chain advanced and the span
// restarted at their end. None, and nothing touched, without a project; none
// for a span under a second (an idle session then drops the span's counts).
std::vector<TrackPayload> buildFlushPayloads(OpenChunk& chunk, const FlushInput& input);

// Each entry's seconds shared over the slices; an entry whose share is 0 is
// left out of that slice.
std::vector<std::vector<TrackApp>> splitApps(const std::vector<TrackApp>& apps, const std::vector<std::int64_t>& durations);
std::vector<std::vector<TrackUrl>> splitUrls(const std::vector<TrackUrl>& urls, const std::vector<std::int64_t>& durations);

// The fields of a chunk its chain value signs.
struct HashedFields {
  std::optional<std::int64_t> projectId;
  std::optional<std::int64_t> taskId;
  std::string_view startedAt;
  std::string_view endedAt;
  std::int64_t timeInSeconds = 0;
  std::int64_t mouseCounts = 0;
  std::int64_t keyboardCounts = 0;
  std::int64_t subtractSeconds = 0;
};

// HMAC-SHA256, keyed by the session id, over "project|task|started_at|
// ended_at|time_in_seconds|mouse_counts|keyboard_counts|subtract_seconds|"
// followed by the previous link; 64 lower-case hex digits.
std::string computeChunkHash(std::string_view sessionId, std::string_view prev, const HashedFields& fields);
std::string computeChunkHash(std::string_view sessionId, std::string_view prev, const TrackPayload& payload);

// The counters of one chunk of `seconds` holding `buckets`, out of `allBuckets`
// buckets in the whole span: uncovered time beyond the tolerance is
// subtracted and every count is capped by what remains.
struct Counters {
  std::int64_t subtractSeconds = 0;
  std::int64_t tracked = 0;
  std::int64_t inputTracked = 0;
  std::int64_t overall = 0;
  std::int64_t mouse = 0;
  std::int64_t keyboard = 0;
  // What the counts are capped at: the seconds less the subtraction.
  std::int64_t cap = 0;
};
Counters settle(std::int64_t seconds, const std::vector<MinuteBucketPayload>& buckets, std::size_t allBuckets);

// What `settle` adds up over a chunk's buckets.
struct BucketSums {
  std::int64_t tracked = 0;
  std::int64_t inputTracked = 0;
  std::int64_t overall = 0;
  std::int64_t mouse = 0;
  std::int64_t keyboard = 0;

  void add(const MinuteBucketPayload& bucket);
};
// `settle` over sums already taken.
Counters settle(std::int64_t seconds, const BucketSums& sums, std::size_t allBuckets);

// One chunk's contents before it is linked into a chain.
struct Slice {
  WallTime start;
  WallTime end;
  std::int64_t seconds = 0;
  Counters counters;
  std::vector<MinuteBucketPayload> buckets;
  std::vector<TrackApp> apps;
  std::vector<TrackUrl> urls;
};
// The chunk of `slice` billed to `billed`, carrying `sessionId` and linked
// from `prev` with the chain keyed by `chainKey`; empty lists are left out.
TrackPayload linkedPayload(const Attribution& billed, const std::optional<std::string>& sessionId, std::string_view chainKey,
                           std::string_view prev, Slice slice);

// The open bucket as a piece ending at `end`, holding at most `maxSeconds`.
MinuteBucketPayload partialBucket(const MinuteBucketState& bucket, WallTime end, std::int64_t maxSeconds);

}  // namespace halvora::ChunkBuilder
