#include "app/wiring/ScreenshotAdapter.h"

#include "platform/dispatch/WorkerCall.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

ScreenshotAdapter::ScreenshotAdapter(ScreenshotService& service, WorkerPool& workers)
    : service_(service), workers_(workers) {
  service_.onScreenshotTaken = [this] {
    if (taken_) taken_();
  };
  service_.onPermissionDenied = [this] {
    if (denied_) denied_();
  };
}

void ScreenshotAdapter::setBlurPercent(int percent) { service_.blurPercent = percent; }

void ScreenshotAdapter::setAlertEnabled(bool enabled) { service_.alertEnabled = enabled; }

// The probe opens a connection to the X server: never on the main thread.
Task<bool> ScreenshotAdapter::hasScreenRecordingPermission() {
  return onWorker([&service = service_] { return service.hasScreenRecordingPermission(); }, workers_);
}

void ScreenshotAdapter::parkPending(std::optional<std::int64_t> userId) { service_.parkPending(userId); }

void ScreenshotAdapter::unparkPending(std::optional<std::int64_t> userId) { service_.unparkPending(userId); }

void ScreenshotAdapter::sortStaged(std::optional<std::int64_t> userId) { service_.sortStaged(userId); }

}  // namespace halvora
