// The periodic jobs of a signed-in session and the day rollover. The start
// sequence and the settings already call them; their bodies come with the
// periodic timers.
#include "app/state/AppState.h"

namespace halvora {

void AppState::startUpdateChecks() {}

void AppState::startTokenRefreshLoop() {}

void AppState::startDayRolloverWatch() {}

Task<void> AppState::rolloverDayIfNeeded() { co_return; }

}  // namespace halvora
