#include "app/wiring/StoreAdapter.h"

#include <utility>

#include "app/wiring/MainHook.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/permission/PermissionReporter.h"
#include "core/store/OfflineDataCache.h"
#include "core/store/TodayFloorStore.h"
#include "core/store/TrackingCheckpoint.h"
#include "core/sync/SyncService.h"
#include "platform/dispatch/WorkerCall.h"

namespace halvora {

StoreAdapter::StoreAdapter(Dependencies dependencies)
    : deps_(std::move(dependencies)), pending_(deps_.pendingTasks, deps_.pendingTaskWrites) {
  deps_.sync.onBeforeDrain = [this] {
    awaitOnMain([this]() -> Task<void> {
      if (beforeDrain_) co_await beforeDrain_();
    });
  };
  deps_.sync.onServerToday = [this](std::int64_t seconds) {
    awaitOnMain([this, seconds]() -> Task<void> {
      if (serverToday_) co_await serverToday_(seconds);
    });
  };
}

Task<std::size_t> StoreAdapter::queuedChunkCount() {
  return onWorker([&chunks = deps_.chunks] { return chunks.count(); }, deps_.workers);
}

Task<void> StoreAdapter::parkChunks(std::optional<std::int64_t> userId) {
  return onWorker([&chunks = deps_.chunks, userId] { chunks.parkAll(userId); }, deps_.workers);
}

Task<void> StoreAdapter::unparkChunks(std::optional<std::int64_t> userId) {
  return onWorker([&chunks = deps_.chunks, userId] { chunks.unpark(userId); }, deps_.workers);
}

Task<void> StoreAdapter::flush() {
  return onWorker([&sync = deps_.sync] { sync.flush(); }, deps_.workers);
}

// The floor and offline-copy calls come from the state's floor queue, never
// the main thread.
std::int64_t StoreAdapter::readFloor(const std::string& dayKey, std::optional<std::int64_t> userId) {
  return deps_.floor.read(dayKey, userId);
}

StoreSeam::FloorRows StoreAdapter::readFloorRows(const std::string& dayKey, std::optional<std::int64_t> userId) {
  TodayFloorStore::Rows rows = deps_.floor.readRows(dayKey, userId);
  return {.projects = std::move(rows.projects), .tasks = std::move(rows.tasks)};
}

void StoreAdapter::bumpScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                              std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                              std::optional<std::int64_t> taskId, std::int64_t taskSeconds) {
  deps_.floor.bumpScoped(dayKey, userId, seconds, projectId, projectSeconds, taskId, taskSeconds);
}

void StoreAdapter::rebase(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) {
  deps_.floor.rebase(dayKey, userId, seconds);
}

void StoreAdapter::rebaseScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                                std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                                std::optional<std::int64_t> taskId, std::int64_t taskSeconds) {
  deps_.floor.rebaseScoped(dayKey, userId, seconds, projectId, projectSeconds, taskId, taskSeconds);
}

void StoreAdapter::reconcileRows(const std::string& dayKey, std::optional<std::int64_t> userId,
                                 std::optional<std::int64_t> seconds,
                                 const std::map<std::string, std::int64_t>& projects) {
  deps_.floor.reconcileRows(dayKey, userId, seconds, projects);
}

void StoreAdapter::clearFloor() { deps_.floor.clear(); }

void StoreAdapter::clearCheckpoint() { TrackingCheckpoint::clear(deps_.supportFolder); }

void StoreAdapter::saveProjects(const Objects& projects, std::int64_t todayTimes, const std::string& dayKey) {
  deps_.offlineCache.saveProjects(projects, todayTimes, dayKey);
}

std::optional<StoreSeam::CachedProjects> StoreAdapter::loadProjects() {
  std::optional<OfflineDataCache::CachedProjects> cached = deps_.offlineCache.loadProjects();
  if (!cached) return std::nullopt;
  return CachedProjects{
      .projects = std::move(cached->projects), .todayTimes = cached->todayTimes, .dayKey = std::move(cached->dayKey)};
}

void StoreAdapter::saveTasks(const Objects& tasks, std::int64_t projectId) {
  deps_.offlineCache.saveTasks(tasks, projectId);
}

std::optional<StoreSeam::Objects> StoreAdapter::loadTasks(std::int64_t projectId) {
  return deps_.offlineCache.loadTasks(projectId);
}

void StoreAdapter::clearOfflineCache() { deps_.offlineCache.clearAll(); }

Task<void> StoreAdapter::observePermission(Permission permission, bool granted) {
  return onWorker([&reporter = deps_.permissions, permission, granted] { reporter.observe(permission, granted); },
                  deps_.workers);
}

Task<void> StoreAdapter::flushPermissionReports() {
  return onWorker([&reporter = deps_.permissions] { reporter.flush(); }, deps_.workers);
}

Task<void> StoreAdapter::resetPermissionReports() {
  return onWorker([&reporter = deps_.permissions] { reporter.reset(); }, deps_.workers);
}

WallTime StoreAdapter::serverNow() { return deps_.serverClock.currentDate(); }

WallTime StoreAdapter::comparisonNow() { return deps_.serverClock.correctedDate(); }

}  // namespace halvora
