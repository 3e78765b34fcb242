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

PermissionInfo AppState::info(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screenRecording:
      return {"Screenshots are turned off",
              "Halvora needs Screen Recording permission to capture screenshots. Turn it on in System Settings "
              "\u25B8 Privacy & Security \u25B8 Screen Recording, then reopen Halvora.",
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"};
    case PermissionKind::inputMonitoring:
      return {"Activity tracking is limited",
              "Halvora needs Input Monitoring permission to measure your keyboard & mouse activity. Turn it on in "
              "System Settings \u25B8 Privacy & Security \u25B8 Input Monitoring.",
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"};
    case PermissionKind::automation:
      return {"Website tracking is off",
              "Halvora needs Automation permission to read your active browser tab. Enable your browser under "
              "System Settings \u25B8 Privacy & Security \u25B8 Automation \u25B8 Halvora.",
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"};
  }
  return {};
}

// The shell opens only what it has a handler for; an address it cannot
// parse or open does nothing.
void AppState::openPermissionSettings(PermissionKind kind) { services_.shell.openUrl(info(kind).settingsURL); }

// The periodic permission probe.
void AppState::startPermissionWatch() {}

}  // namespace halvora
