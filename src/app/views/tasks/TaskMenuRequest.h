#pragma once

#include <QRectF>
#include <cstdint>

namespace halvora {

// The task menu the panel shows: whose, which one, and the frame of the
// control that opened it, in the panel's coordinates.
struct TaskMenuRequest {
  enum class Kind { move, actions };

  std::int64_t taskId = 0;
  Kind kind = Kind::actions;
  QRectF anchor{};

  friend bool operator==(const TaskMenuRequest&, const TaskMenuRequest&) = default;
};

}  // namespace halvora
