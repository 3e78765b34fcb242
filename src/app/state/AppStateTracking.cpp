// Timer start and stop. The session and the engine callbacks already call
// these; their bodies come with the tracking controls.
#include "app/state/AppState.h"

namespace halvora {

void AppState::toggleTracking() {}

void AppState::emitPlay() {}

void AppState::endTrackingBookkeeping() {}

}  // namespace halvora
