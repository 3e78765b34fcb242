// The set of missing system permissions behind the permission banners.
#include "app/state/AppState.h"

namespace halvora {

void AppState::flagPermissionMissing(PermissionKind kind) {
  // An unchanged set is not written, so no change is announced.
  if (missingPermissions().contains(kind)) return;
  auto missing = missingPermissions();
  missing.insert(kind);
  missingPermissions.set(std::move(missing));
}

void AppState::clearPermissionMissing(PermissionKind kind) {
  if (!missingPermissions().contains(kind)) return;
  auto missing = missingPermissions();
  missing.erase(kind);
  missingPermissions.set(std::move(missing));
}

// The periodic permission probe.
void AppState::startPermissionWatch() {}

}  // namespace halvora
