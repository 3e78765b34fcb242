#pragma once

#include <cstdint>
#include <functional>

#include "app/state/Subscription.h"
#include "app/views/TimeText.h"

namespace halvora {

class ClockModel;

// A running row's short time ("1h 05m"). The value is computed elsewhere
// (the state object's per-project or per-task time) and asked again at every
// repaint, which each write of the clock causes.
class LiveRowTime : public TimeText {
 public:
  LiveRowTime(ClockModel& clock, std::function<std::int64_t()> value, QWidget* parent = nullptr);

  QString text() const override;

 private:
  std::function<std::int64_t()> value_;
  Subscription subscription_;
};

}  // namespace halvora
