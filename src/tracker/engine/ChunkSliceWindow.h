#pragma once

#include <cstdint>

#include "platform/time/Clock.h"

namespace halvora {

// One cell (or the part of one cell) of the 600-second epoch grid that a
// chunk covers. Both ends are whole seconds since 1970; end is later.
struct ChunkSliceWindow {
  WallTime start;
  WallTime end;
  std::int64_t durationSeconds = 0;

  friend bool operator==(const ChunkSliceWindow&, const ChunkSliceWindow&) = default;
};

}  // namespace halvora
