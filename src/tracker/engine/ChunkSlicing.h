#pragma once

#include <cstdint>
#include <vector>

#include "core/models/MinuteBucketPayload.h"
#include "platform/time/Clock.h"
#include "tracker/engine/ChunkSliceWindow.h"

// Cuts a tracked span on the 600-second grid counted from 1970 and shares
// out what was counted for the whole span (integer totals, minute buckets)
// over the slices without losing or inventing a unit. Pure; callable from
// any thread. Whatever cannot be cut passes through whole.
namespace halvora::ChunkSlicing {

inline constexpr std::int64_t kGridSeconds = 600;

// The grid cells from `start` to `end`, both cut to whole seconds, in time
// order; none when the step is not positive or the span is under a second.
std::vector<ChunkSliceWindow> buildSliceWindows(WallTime start, WallTime end, std::int64_t stepSeconds);

// Shares `total` in proportion to `durations` (negative ones count as 0) by
// the largest remainder; equal remainders favour the lower index. The shares
// add up to `total`, or are all 0 when the total or every duration is.
std::vector<std::int64_t> splitIntegerByDurations(std::int64_t total, const std::vector<std::int64_t>& durations);

// The bucket cut in two at `cut` when the cut lies strictly inside it, its
// counters shared in proportion (halves rounded away from zero go to the
// first part); otherwise the bucket alone.
std::vector<MinuteBucketPayload> splitBucketAtCutoff(const MinuteBucketPayload& bucket, WallTime cut);

// One bucket list per window: each bucket in the window holding its start
// (the first for one starting earlier or unreadable, the last for one
// starting later), cut at every grid line it crosses except the last
// window's end. Pieces without total time are dropped.
std::vector<std::vector<MinuteBucketPayload>> assignBucketsToSlices(const std::vector<MinuteBucketPayload>& buckets,
                                                                    const std::vector<ChunkSliceWindow>& windows);

}  // namespace halvora::ChunkSlicing
