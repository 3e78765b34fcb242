#pragma once

#include "app/state/ScreenshotSeam.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

class ScreenshotService;

// The screenshot service behind the state's ScreenshotSeam. The service
// copies its two callbacks on its loop thread; they are set once, here,
// before it starts, to relays it posts to the main executor, where they
// call what the state set.
class ScreenshotAdapter final : public ScreenshotSeam {
 public:
  ScreenshotAdapter(ScreenshotService& service, WorkerPool& workers);

  void setBlurPercent(int percent) override;
  void setAlertEnabled(bool enabled) override;
  void setOnScreenshotTaken(Signal callback) override { taken_ = std::move(callback); }
  void setOnPermissionDenied(Signal callback) override { denied_ = std::move(callback); }
  Task<bool> hasScreenRecordingPermission() override;
  void parkPending(std::optional<std::int64_t> userId) override;
  void unparkPending(std::optional<std::int64_t> userId) override;
  void sortStaged(std::optional<std::int64_t> userId) override;

 private:
  ScreenshotService& service_;
  WorkerPool& workers_;
  // Main thread only.
  Signal taken_;
  Signal denied_;
};

}  // namespace halvora
