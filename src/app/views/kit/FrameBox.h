#pragma once

#include <QRectF>

namespace halvora {

// Where a view was last seen, in the task pane's coordinates: a FrameTracker
// writes it and a later action (opening a menu there) reads it. Writing it
// repaints nothing.
struct FrameBox {
  QRectF rect{};
};

}  // namespace halvora
