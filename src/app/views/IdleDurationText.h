#pragma once

#include <QLabel>

#include "app/state/Subscription.h"

namespace halvora {

class IdleClock;

// "You have been inactive for 3 minutes." on the idle card, rewritten at
// every tick of the idle clock and wrapped to the card's width.
class IdleDurationText : public QLabel {
 public:
  explicit IdleDurationText(IdleClock& clock, QWidget* parent = nullptr);

 private:
  Subscription subscription_;
};

}  // namespace halvora
