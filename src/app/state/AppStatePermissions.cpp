// The set of missing system permissions behind the permission banners.
#include <chrono>
#include <memory>

#include "app/state/AppState.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {
namespace {

constexpr auto permissionCheckInterval = std::chrono::seconds(20);

Task<void> reportPermissions(StoreSeam& stores, bool screenshotsEnabled, bool screenGranted, bool inputGranted) {
  if (screenshotsEnabled) co_await stores.observePermission(Permission::screenRecording, screenGranted);
  co_await stores.observePermission(Permission::inputMonitoring, inputGranted);
  co_await stores.flushPermissionReports();
}

}  // namespace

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
  // Linux has no privacy settings for these: screen capture and input are
  // there in an X11 session and missing elsewhere (under Wayland); browser
  // tabs are read over the desktop's accessibility bus.
  switch (kind) {
    case PermissionKind::screenRecording:
      return {"Screenshots are turned off",
              "Halvora needs Screen Recording permission to capture screenshots. Turn it on in an X11 session of "
              "your desktop, then reopen Halvora."};
    case PermissionKind::inputMonitoring:
      return {"Activity tracking is limited",
              "Halvora needs Input Monitoring permission to measure your keyboard & mouse activity. Turn it on in "
              "an X11 session of your desktop."};
    case PermissionKind::automation:
      return {"Website tracking is off",
              "Halvora needs your desktop's accessibility support to read your active browser tab. Turn it on, "
              "then restart your browser."};
  }
  return {};
}

void AppState::startPermissionWatch() {
  permissionTimer_.cancel();
  refreshPermissionStatus();
  std::weak_ptr<AppState> weak = weak_from_this();
  permissionTimer_ = MainExecutor::shared().repeating(permissionCheckInterval, permissionCheckInterval, [weak] {
    if (const auto self = weak.lock()) self->refreshPermissionStatus();
  });
}

void AppState::refreshPermissionStatus() {
  spawn(probePermissions(weak_from_this(), services_, services_.tracker.screenshotsEnabled(), canTrack(),
                         signInEpoch_));
}

Task<void> AppState::probePermissions(std::weak_ptr<AppState> weak, AppServices& services, bool screenshotsEnabled,
                                      bool active, std::uint64_t epoch) {
  // Without screenshots Screen Recording does not matter, so it is not asked.
  bool screenGranted = true;
  if (screenshotsEnabled) screenGranted = co_await services.screenshots.hasScreenRecordingPermission();
  const bool inputGranted = co_await services.tracker.hasInputMonitoringPermission();
  const auto self = weak.lock();
  // A probe that outlived its session would bring banners back after the
  // logout emptied them.
  if (!self || self->sessionMovedSince(epoch)) co_return;
  self->applyPermissionProbe(screenshotsEnabled, active, screenGranted, inputGranted);
  // Sent at every refresh: the reporter itself passes on only changes.
  spawn(reportPermissions(services.stores, screenshotsEnabled, screenGranted, inputGranted));
}

// Computed against the set of this moment, so what the monitors added while
// the probes ran stays unless a probe's answer overrides it.
void AppState::applyPermissionProbe(bool screenshotsEnabled, bool active, bool screenGranted, bool inputGranted) {
  auto missing = missingPermissions();
  if (!screenshotsEnabled || screenGranted) {
    missing.erase(PermissionKind::screenRecording);
  } else {
    missing.insert(PermissionKind::screenRecording);
  }
  // Without tracking a missing permission is not news; one already shown
  // stays until it is granted.
  if (inputGranted) {
    missing.erase(PermissionKind::inputMonitoring);
  } else if (active) {
    missing.insert(PermissionKind::inputMonitoring);
  }
  if (missing != missingPermissions()) missingPermissions.set(std::move(missing));
}

}  // namespace halvora
