#include "app/wiring/ProductionServices.h"

#include <utility>

namespace halvora {

ProductionServices::ProductionServices(Dependencies d)
    : core_(d.keychain, d.workers),
      api_(d.api, d.user, d.workers),
      stores_({.chunks = d.chunks,
               .pendingTasks = d.pendingTasks,
               .pendingTaskWrites = pendingTaskWrites_,
               .sync = d.sync,
               .floor = d.floor,
               .offlineCache = d.offlineCache,
               .permissions = d.permissions,
               .serverClock = d.serverClock,
               .supportFolder = d.supportFolder,
               .workers = d.workers}),
      tracker_({.tracker = d.tracker,
                .workers = d.workers,
                .inputPermission = d.inputPermission,
                .onInputPermissionProblem = d.onInputPermissionProblem,
                .onWindowPermissionProblem = d.onWindowPermissionProblem,
                .onWindowPermissionResolved = d.onWindowPermissionResolved}),
      screenshots_(d.screenshots, d.workers),
      appServices_({.socket = d.socket,
                    .notifications = d.notifications,
                    .reminder = d.reminder,
                    .syncStatus = d.syncStatus,
                    .preferences = d.preferences,
                    .update = d.update}),
      services_{.core = core_,
                .api = api_,
                .stores = stores_,
                .tracker = tracker_,
                .screenshots = screenshots_,
                .services = appServices_,
                .shell = d.shell,
                .reports = reports_,
                .platform = platform_,
                .floorWrites = floorWrites_,
                .timeZone = timeZone_,
                .random = [this](int low, int high) { return random_.uniform(low, high); }} {}

}  // namespace halvora
