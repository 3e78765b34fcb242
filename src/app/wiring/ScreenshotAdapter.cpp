#include "app/wiring/ScreenshotAdapter.h"

#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

ScreenshotAdapter::ScreenshotAdapter(ScreenshotService& service) : service_(service) {
  service_.onScreenshotTaken = [this] {
    if (taken_) taken_();
  };
  service_.onPermissionDenied = [this] {
    if (denied_) denied_();
  };
}

void ScreenshotAdapter::setBlurPercent(int percent) { service_.blurPercent = percent; }

void ScreenshotAdapter::setAlertEnabled(bool enabled) { service_.alertEnabled = enabled; }

bool ScreenshotAdapter::hasScreenRecordingPermission() { return service_.hasScreenRecordingPermission(); }

void ScreenshotAdapter::clearPending() { service_.clearPending(); }

}  // namespace halvora
