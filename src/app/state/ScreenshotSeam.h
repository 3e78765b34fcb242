#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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
  // Logout: parks the user's unsent screenshots for their next sign-in and
  // clears the rest, in the background; returns at once.
  virtual void parkPending(std::optional<std::int64_t> userId) = 0;
  // Sign-in: takes the user's parked screenshots back and sends them, in
  // the background; returns at once.
  virtual void unparkPending(std::optional<std::int64_t> userId) = 0;
  // Start, once the stored session is restored (its user) or found missing:
  // staged screenshots of anyone else go back to their owners' parked
  // folders, in the background; returns at once.
  virtual void sortStaged(std::optional<std::int64_t> userId) = 0;
};

}  // namespace halvora
