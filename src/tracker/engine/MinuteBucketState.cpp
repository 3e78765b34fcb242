#include "tracker/engine/MinuteBucketState.h"

#include <algorithm>

#include "platform/time/TimeFormat.h"

namespace halvora {

MinuteBucketPayload MinuteBucketState::toPayload(WallTime end) const {
  return MinuteBucketPayload{
      .startedAt = TimeFormat::wireText(startUtc),
      .endedAt = TimeFormat::wireText(end),
      .keyboard = keyboard,
      .mouse = mouse,
      .overall = std::min(overall, totalTime),
      .tracked = std::min(tracked, totalTime),
      .inputTracked = std::min(inputTracked, totalTime),
      .totalTime = totalTime,
  };
}

}  // namespace halvora
