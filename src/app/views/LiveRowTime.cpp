#include "app/views/LiveRowTime.h"

#include "app/state/AppState.h"
#include "app/state/ClockModel.h"

namespace halvora {

LiveRowTime::LiveRowTime(ClockModel& clock, std::function<std::int64_t()> value, QWidget* parent)
    : TimeText(parent),
      value_(std::move(value)),
      subscription_(clock.todaySeconds.subscribe([this](const std::int64_t&) { update(); })) {}

QString LiveRowTime::text() const { return QString::fromStdString(AppState::formatShort(value_())); }

}  // namespace halvora
