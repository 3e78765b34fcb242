#include "app/wiring/ProcessServices.h"

#include "app/services/NoActivityAlertService.h"
#include "app/services/NotificationService.h"
#include "app/services/PreferencesStore.h"
#include "app/services/SyncStatus.h"
#include "app/services/socket/SocketService.h"
#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/config/AppConfig.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/permission/PermissionReporter.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "core/store/OfflineDataCache.h"
#include "core/store/TodayFloorStore.h"
#include "core/sync/SyncService.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/WorkerPool.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/input/InputMonitor.h"
#include "tracker/window/ActiveWindowMonitor.h"

namespace halvora {

ProcessServices& ProcessServices::shared() {
  static ProcessServices* instance = new ProcessServices();
  return *instance;
}

ProcessServices::ProcessServices()
    : screenshots_({.supportFolder = AppConfig::supportDirectory(),
                    .clock = Clock::system(),
                    .serverClock = ServerClock::shared(),
                    .skewMonitor = ClockSkewMonitor::shared(),
                    .api = APIClient::shared(),
                    .tasks = PendingTaskQueue::shared(),
                    .user = CurrentUserContext::shared(),
                    .input = InputMonitor::shared(),
                    .capture = capture_,
                    .loop = screenshotLoop_,
                    .persist = screenshotPersist_,
                    .background = screenshotBackground_,
                    .main = MainExecutor::shared()}),
      tracker_(TrackerService::create({
          .clock = Clock::system(),
          .serverClock = ServerClock::shared(),
          .skewMonitor = ClockSkewMonitor::shared(),
          .queue = trackerQueue_,
          .ioQueue = trackerIo_,
          .main = MainExecutor::shared(),
          .background = [](Work work) { WorkerPool::shared().post(std::move(work)); },
          .random = random_,
          .input = InputMonitor::shared(),
          .window = ActiveWindowMonitor::shared(),
          .screenshots = screenshots_,
          .power = power_,
          .outbox = OfflineQueue::shared(),
          .user = CurrentUserContext::shared(),
          .supportDirectory = AppConfig::supportDirectory(),
          .syncPass = [] { SyncService::shared().flush(); },
          .hasSession = [] { return APIClient::shared().sessionToken().has_value(); },
          .postIdleTrack = [](const IdleTrackRequest& request) { APIClient::shared().postIdleTrack(request); },
          .queueIdleReport =
              [](const IdleTrackRequest& request, std::optional<std::int64_t> userId) {
                PendingIdleQueue::shared().enqueue(request, userId);
              },
          .flushDeferredKeychain = [] { KeychainStore::shared().flushDeferred(); },
      })),
      update_(UpdateService::defaults(MainExecutor::shared(), [this] {
        if (requestQuit) requestQuit();
      })) {}

ProductionServices& ProcessServices::production(ShellSeam& shell) {
  if (!production_) {
    production_ = new ProductionServices({
        .api = APIClient::shared(),
        .user = CurrentUserContext::shared(),
        .keychain = KeychainStore::shared(),
        .chunks = OfflineQueue::shared(),
        .pendingTasks = PendingTaskQueue::shared(),
        .sync = SyncService::shared(),
        .floor = TodayFloorStore::shared(),
        .offlineCache = OfflineDataCache::shared(),
        .permissions = PermissionReporter::shared(),
        .serverClock = ServerClock::shared(),
        .supportFolder = AppConfig::supportDirectory(),
        .tracker = tracker_,
        .inputPermission = [] { return InputMonitor::hasInputMonitoringPermission(); },
        .onInputPermissionProblem = InputMonitor::shared().onPermissionProblem,
        .onWindowPermissionProblem = ActiveWindowMonitor::shared().onPermissionProblem,
        .onWindowPermissionResolved = ActiveWindowMonitor::shared().onPermissionResolved,
        .screenshots = screenshots_,
        .socket = SocketService::shared(),
        .notifications = NotificationService::shared(),
        .reminder = NoActivityAlertService::shared(),
        .syncStatus = SyncStatus::shared(),
        .preferences = PreferencesStore::shared(),
        .update = update_,
        .shell = shell,
        .workers = WorkerPool::shared(),
    });
  }
  return *production_;
}

}  // namespace halvora
