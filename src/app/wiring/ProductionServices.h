#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/services/SystemTimeZoneEvents.h"
#include "app/state/AppServices.h"
#include "app/wiring/AppServiceAdapter.h"
#include "app/wiring/CoreRuntimeAdapter.h"
#include "app/wiring/ErrorReportAdapter.h"
#include "app/wiring/HostFactsAdapter.h"
#include "app/wiring/ScreenshotAdapter.h"
#include "app/wiring/ServerApiAdapter.h"
#include "app/wiring/StoreAdapter.h"
#include "app/wiring/TrackerAdapter.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "tracker/engine/RandomSource.h"

namespace halvora {

class APIClient;
class CurrentUserContext;
class KeychainStore;
class OfflineDataCache;
class OfflineQueue;
class PendingTaskQueue;
class PermissionReporter;
class ServerClock;
class SyncService;
class TodayFloorStore;
class TrackerService;
class ScreenshotService;
class UpdateService;
class SocketService;
class NotificationService;
class NoActivityAlertService;
class SyncStatus;
class PreferencesStore;

// The application state's services in the running agent: one adapter per
// seam over the real services, and the serial queues the state's writes
// need. Make it on the main thread, before the services it stands on start
// their work (it installs their callbacks), and keep it as long as the
// state.
class ProductionServices {
 public:
  struct Dependencies {
    // Subsystems 1-3.
    APIClient& api;
    CurrentUserContext& user;
    KeychainStore& keychain;
    OfflineQueue& chunks;
    PendingTaskQueue& pendingTasks;
    SyncService& sync;
    TodayFloorStore& floor;
    OfflineDataCache& offlineCache;
    PermissionReporter& permissions;
    ServerClock& serverClock;
    std::filesystem::path supportFolder;
    // The tracking engine, the monitors' probe and callbacks, screenshots.
    std::shared_ptr<TrackerService> tracker;
    std::function<bool()> inputPermission;
    std::function<void()>& onInputPermissionProblem;
    std::function<void()>& onWindowPermissionProblem;
    std::function<void()>& onWindowPermissionResolved;
    ScreenshotService& screenshots;
    // The app services.
    SocketService& socket;
    NotificationService& notifications;
    NoActivityAlertService& reminder;
    SyncStatus& syncStatus;
    PreferencesStore& preferences;
    UpdateService& update;
    // The windows and the desktop.
    ShellSeam& shell;
    WorkerPool& workers;
  };

  explicit ProductionServices(Dependencies dependencies);
  ProductionServices(const ProductionServices&) = delete;
  ProductionServices& operator=(const ProductionServices&) = delete;

  AppServices& services() { return services_; }

 private:
  // Today's-floor writes, in the order the state made them.
  SerialQueue floorWrites_{"com.halvora.app.floor"};
  // The offline-created tasks' durable writes, in order.
  SerialQueue pendingTaskWrites_{"com.halvora.app.pendingtasks"};
  CoreRuntimeAdapter core_;
  ServerApiAdapter api_;
  StoreAdapter stores_;
  TrackerAdapter tracker_;
  ScreenshotAdapter screenshots_;
  AppServiceAdapter appServices_;
  ErrorReportAdapter reports_;
  HostFactsAdapter platform_;
  SystemTimeZoneEvents timeZone_;
  RandomSource random_ = RandomSource::system();
  AppServices services_;
};

}  // namespace halvora
