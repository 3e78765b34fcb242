#pragma once

#include <functional>

#include "app/state/AppServiceSeam.h"
#include "app/state/CoreRuntimeSeam.h"
#include "app/state/ErrorReportSeam.h"
#include "app/state/PlatformFactsSeam.h"
#include "app/state/ScreenshotSeam.h"
#include "app/state/ServerApiSeam.h"
#include "app/state/ShellSeam.h"
#include "app/state/StoreSeam.h"
#include "app/state/TimeZoneEventsSeam.h"
#include "app/state/TrackerSeam.h"
#include "platform/dispatch/Executor.h"

namespace halvora {

// Everything the application state reaches outside itself, one seam per
// neighbour. Production fills it with adapters over the process-wide
// services; tests with recording fakes.
struct AppServices {
  CoreRuntimeSeam& core;
  ServerApiSeam& api;
  StoreSeam& stores;
  TrackerSeam& tracker;
  ScreenshotSeam& screenshots;
  AppServiceSeam& services;
  ShellSeam& shell;
  ErrorReportSeam& reports;
  PlatformFactsSeam& platform;
  // Runs the calls of today's floor and of the offline copy, reads and
  // writes, one after another in the order they were made, off the main
  // thread (a serial queue in production): a read sees every write made
  // before it.
  Executor& floorWrites;
  TimeZoneEventsSeam& timeZone;
  // A whole number drawn uniformly from [low, high] (the system's random
  // generator in production).
  std::function<int(int low, int high)> random;
};

}  // namespace halvora
