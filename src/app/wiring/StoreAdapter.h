#pragma once

#include <filesystem>
#include <functional>

#include "app/state/StoreSeam.h"
#include "app/wiring/PendingTaskMirror.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

class OfflineDataCache;
class OfflineQueue;
class PendingTaskQueue;
class PermissionReporter;
class ServerClock;
class SyncService;
class TodayFloorStore;

// The outboxes, local stores, sync pass and server clock behind the state's
// StoreSeam. Blocking calls run on the worker pool; the offline-created
// tasks go through a main-thread copy whose writes run on their own queue.
// The sync pass's two hooks are installed on the service once, here: the
// pass's worker waits on them until the state's work on the main thread is
// over, and the hook the state sets is read on the main thread only.
class StoreAdapter final : public StoreSeam {
 public:
  struct Dependencies {
    OfflineQueue& chunks;
    PendingTaskQueue& pendingTasks;
    // Where the offline-created tasks' writes run, in order.
    Executor& pendingTaskWrites;
    SyncService& sync;
    TodayFloorStore& floor;
    OfflineDataCache& offlineCache;
    PermissionReporter& permissions;
    ServerClock& serverClock;
    // The folder of the tracking checkpoint.
    std::filesystem::path supportFolder;
    WorkerPool& workers;
  };

  // Installs the sync pass's hooks: make it before the first pass.
  explicit StoreAdapter(Dependencies dependencies);

  Task<std::size_t> queuedChunkCount() override;
  Task<void> parkChunks(std::optional<std::int64_t> userId) override;
  Task<void> unparkChunks(std::optional<std::int64_t> userId) override;

  void enqueuePendingTask(const PendingTask& task) override { pending_.enqueue(task); }
  void removePendingTask(const std::string& localId) override { pending_.remove(localId); }
  std::vector<PendingTask> allPendingTasks() override { return pending_.all(); }
  std::vector<PendingTask> pendingTasksForProject(std::int64_t projectId) override {
    return pending_.forProject(projectId);
  }
  PlaceholderState placeholderState(std::int64_t placeholderId) override { return pending_.state(placeholderId); }
  void recordResolved(const std::string& localId, std::int64_t realId) override {
    pending_.recordResolved(localId, realId);
  }
  void recordRefused(const std::string& localId) override { pending_.recordRefused(localId); }
  Task<void> parkPendingTasks(std::optional<std::int64_t> userId) override { return pending_.park(userId); }
  Task<void> unparkPendingTasks(std::optional<std::int64_t> userId) override { return pending_.unpark(userId); }

  Task<void> flush() override;
  void setOnBeforeDrain(std::function<Task<void>()> hook) override { beforeDrain_ = std::move(hook); }
  void setOnServerToday(std::function<Task<void>(std::int64_t seconds)> hook) override {
    serverToday_ = std::move(hook);
  }

  std::int64_t readFloor(const std::string& dayKey, std::optional<std::int64_t> userId) override;
  FloorRows readFloorRows(const std::string& dayKey, std::optional<std::int64_t> userId) override;
  void bumpScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                  std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                  std::optional<std::int64_t> taskId, std::int64_t taskSeconds) override;
  void rebase(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) override;
  void rebaseScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                    std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                    std::optional<std::int64_t> taskId, std::int64_t taskSeconds) override;
  void reconcileRows(const std::string& dayKey, std::optional<std::int64_t> userId,
                     std::optional<std::int64_t> seconds, const std::map<std::string, std::int64_t>& projects) override;
  void clearFloor() override;

  void clearCheckpoint() override;

  void saveProjects(const Objects& projects, std::int64_t todayTimes, const std::string& dayKey) override;
  std::optional<CachedProjects> loadProjects() override;
  void saveTasks(const Objects& tasks, std::int64_t projectId) override;
  std::optional<Objects> loadTasks(std::int64_t projectId) override;
  void clearOfflineCache() override;

  Task<void> observePermission(Permission permission, bool granted) override;
  Task<void> flushPermissionReports() override;
  Task<void> resetPermissionReports() override;

  WallTime serverNow() override;
  WallTime comparisonNow() override;

 private:
  Dependencies deps_;
  PendingTaskMirror pending_;
  // Read and written on the main thread only.
  std::function<Task<void>()> beforeDrain_;
  std::function<Task<void>(std::int64_t seconds)> serverToday_;
};

}  // namespace halvora
