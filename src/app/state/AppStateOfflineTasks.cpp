// Tasks created while offline. The sync pass, the live channel and the
// logout already call the upload; its body comes with offline task creation.
#include "app/state/AppState.h"

namespace halvora {

Task<void> AppState::syncPendingTasks(bool) { co_return; }

}  // namespace halvora
