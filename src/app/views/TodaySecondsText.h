#pragma once

#include "app/state/Subscription.h"
#include "app/views/TimeText.h"

namespace halvora {

class ClockModel;

// Today's tracked time as "HH:MM:SS" after a prefix; redrawn at every write
// of the clock, which the state object makes once a second while tracking.
class TodaySecondsText : public TimeText {
 public:
  TodaySecondsText(ClockModel& clock, QString prefix, QWidget* parent = nullptr);

  QString text() const override;

 private:
  ClockModel& clock_;
  QString prefix_;
  Subscription subscription_;
};

}  // namespace halvora
