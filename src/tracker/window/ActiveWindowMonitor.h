#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/dispatch/Executor.h"
#include "platform/time/Clock.h"
#include "platform/window/ActiveWindowSource.h"
#include "tracker/window/BrowserUrlProvider.h"
#include "tracker/window/FrontWindow.h"

namespace halvora {

// Samples once a second, while tracking runs, which application is in front,
// the title of its window and, for a browser, the address of its front tab.
// The tick reads the latest sample without waiting.
class ActiveWindowMonitor final : public FrontWindow {
 public:
  using Snapshot = WindowSnapshot;

  struct Dependencies {
    Clock& clock;
    Executor& queue;  // every poll runs here
    ActiveWindowSource& source;
    BrowserUrlProvider& browser;
  };

  explicit ActiveWindowMonitor(Dependencies dependencies);
  ~ActiveWindowMonitor() override;
  ActiveWindowMonitor(const ActiveWindowMonitor&) = delete;
  ActiveWindowMonitor& operator=(const ActiveWindowMonitor&) = delete;

  // Over the X server of $DISPLAY, polling on "com.halvora.app.activewindow".
  static ActiveWindowMonitor& shared();

  void start() override;
  void stop() override;
  Snapshot snapshot() override;
  void snapshotInto(Snapshot& into) override;

  // Scheduled on the main executor, each at most once per process: a
  // browser's tabs may not be read / a tab address was read for the first
  // time. Set once, before start().
  std::function<void()> onPermissionProblem;
  std::function<void()> onPermissionResolved;

 private:
  void poll();
  bool urlFreshLocked(Nanos now) const;

  Clock& clock_;
  Executor& queue_;
  ActiveWindowSource& source_;
  BrowserUrlProvider& browser_;

  std::mutex lock_;
  TimerHandle timer_;
  Snapshot current_;
  std::optional<Nanos> urlCapturedAt_;  // uptime of the last address read
  // Written on the poll queue only.
  bool permissionProblemNotified_ = false;
  bool permissionResolvedNotified_ = false;
  bool loggedFirstURL_ = false;
};

}  // namespace halvora
