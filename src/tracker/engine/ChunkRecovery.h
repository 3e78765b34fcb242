#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/models/TrackPayload.h"
#include "platform/time/Clock.h"
#include "tracker/engine/ChunkBuilder.h"
#include "tracker/engine/ChunkSlicing.h"

// The crash checkpoint's chunk: written as one uncut snapshot of the open
// span, and on replay cut back to something plausible and re-sliced on the
// grid with a fresh chain from the snapshot's previous link.
namespace halvora::ChunkRecovery {

// The first cadence flush of a session comes up to this much after the
// 600-second cadence.
inline constexpr int kMaxFlushJitterSeconds = 119;
// Longest chunk replay accepts: the longest open span a session can have
// (cadence plus the first flush's jitter) and a little slack. Anything
// shorter would cut off tracked time of a first chunk that crashed late.
inline constexpr std::int64_t kMaxRecoveredSeconds = ChunkSlicing::kGridSeconds + kMaxFlushJitterSeconds + 10;

// The chunk ended no later than `now` and no more than 610 s after its
// start, rehashed when its end moved; none when its times do not parse or
// leave nothing.
std::optional<TrackPayload> clampRecoveredPayload(TrackPayload payload, WallTime now);

// The chunk cut on the grid, counts and entries shared over the slices and
// chained from its own previous link; the chunk alone when it fits one cell
// or its times do not parse.
std::vector<TrackPayload> sliceRecoveredPayload(const TrackPayload& payload);

}  // namespace halvora::ChunkRecovery
