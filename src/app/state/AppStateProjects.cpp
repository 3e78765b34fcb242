// The projects list. The start sequence and the live channel already call
// the loader; its body comes with the projects list.
#include "app/state/AppState.h"

namespace halvora {

Task<void> AppState::loadProjects() { co_return; }

}  // namespace halvora
