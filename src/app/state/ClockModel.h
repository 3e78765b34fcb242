#pragma once

#include <cstdint>

#include "app/state/ObservableObject.h"
#include "app/state/Published.h"

namespace halvora {

// Today's tracked seconds of the organisation's day, kept apart from AppState
// so the once-a-second update redraws only the views that show the time.
// AppState is its only writer.
class ClockModel final : public ObservableObject {
 public:
  Published<std::int64_t> todaySeconds{*this, 0};
};

}  // namespace halvora
