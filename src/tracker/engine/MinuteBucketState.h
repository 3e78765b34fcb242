#pragma once

#include <cstdint>

#include "core/models/MinuteBucketPayload.h"
#include "platform/time/Clock.h"

namespace halvora {

// The open minute bucket of a running session: seconds credited since it
// started, closed by the tick at 60 or cut by a flush.
struct MinuteBucketState {
  WallTime startUtc{};
  std::int64_t totalTime = 0;
  std::int64_t tracked = 0;
  std::int64_t inputTracked = 0;
  std::int64_t keyboard = 0;
  std::int64_t mouse = 0;
  std::int64_t overall = 0;

  // The closed bucket ending at `end`; the active and tracked counts never
  // exceed its total.
  MinuteBucketPayload toPayload(WallTime end) const;
};

}  // namespace halvora
