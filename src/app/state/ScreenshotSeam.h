#pragma once

#include <functional>

#include "platform/dispatch/Task.h"

namespace halvora {

// The screenshot service as the application state uses it. Callbacks come on
// the main thread.
class ScreenshotSeam {
 public:
  using Signal = std::function<void()>;

  virtual ~ScreenshotSeam() = default;

  virtual void setBlurPercent(int percent) = 0;
  virtual void setAlertEnabled(bool enabled) = 0;
  virtual void setOnScreenshotTaken(Signal callback) = 0;
  virtual void setOnPermissionDenied(Signal callback) = 0;
  // Probed off the main thread.
  virtual Task<bool> hasScreenRecordingPermission() = 0;
  // Deletes the staged screenshots in the background; returns at once.
  virtual void clearPending() = 0;
};

}  // namespace halvora
