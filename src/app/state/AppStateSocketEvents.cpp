// Events the server pushes over the live channel and the return of the
// network. The callbacks already deliver them; their bodies come with the
// live-event handling.
#include "app/state/AppState.h"

namespace halvora {

void AppState::handleTaskArchivedFromSocket(std::int64_t, const std::string&) {}

void AppState::handleTaskClosedFromSocket(std::int64_t, const std::string&) {}

void AppState::handleSocketNotification(const std::string&, const std::string&, const std::string&,
                                        const std::optional<std::string>&) {}

Task<void> AppState::handleConnectivityRestored() { co_return; }

}  // namespace halvora
