#include "app/views/TodaySecondsText.h"

#include "app/state/AppState.h"
#include "app/state/ClockModel.h"

namespace halvora {

TodaySecondsText::TodaySecondsText(ClockModel& clock, QString prefix, QWidget* parent)
    : TimeText(parent),
      clock_(clock),
      prefix_(std::move(prefix)),
      subscription_(clock.todaySeconds.subscribe([this](const std::int64_t&) { update(); })) {}

QString TodaySecondsText::text() const {
  return prefix_ + QString::fromStdString(AppState::format(clock_.todaySeconds()));
}

}  // namespace halvora
