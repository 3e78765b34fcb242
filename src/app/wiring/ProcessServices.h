#pragma once

#include <functional>
#include <memory>

#include "app/services/update/UpdateService.h"
#include "app/wiring/ProductionServices.h"
#include "platform/dbus/DbusPowerSource.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11DisplayCapture.h"
#include "tracker/engine/RandomSource.h"
#include "tracker/power/PowerMonitor.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

class ShellSeam;
class TrackerService;

// The services of the running agent that have no process-wide instance of
// their own: the tracking engine with its queues, the screenshot service
// over the X server, the power monitor over D-Bus. The others are the
// shared instances. Made once on the main thread after the Qt application
// object and the main executor; never destroyed, since their queues' work
// and the worker pool may still use them while the process ends.
class ProcessServices {
 public:
  static ProcessServices& shared();

  ProcessServices(const ProcessServices&) = delete;
  ProcessServices& operator=(const ProcessServices&) = delete;

  TrackerService& tracker() { return *tracker_; }

  // The application's bounded quit, which an update asks for once its
  // installer is on its way; set by main() when the delegate exists.
  std::function<void()> requestQuit;

  // The adapters of the application state over these and the shared
  // services, with `shell` as the shell seam; made once, never destroyed.
  ProductionServices& production(ShellSeam& shell);

 private:
  ProcessServices();

  SerialQueue trackerQueue_{"com.halvora.app.tracker"};
  SerialQueue trackerIo_{"com.halvora.app.tracker.io"};
  SerialQueue screenshotLoop_{"com.halvora.app.screenshot"};
  SerialQueue screenshotPersist_{"com.halvora.app.screenshot.persist"};
  SerialQueue screenshotBackground_{"com.halvora.app.screenshot.background"};
  RandomSource random_ = RandomSource::system();
  X11DisplayCapture capture_;
  DbusPowerSource powerSource_;
  PowerMonitor power_{powerSource_};
  ScreenshotService screenshots_;
  std::shared_ptr<TrackerService> tracker_;
  UpdateService update_;
  ProductionServices* production_ = nullptr;
};

}  // namespace halvora
