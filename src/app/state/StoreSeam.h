#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/outbox/PendingTask.h"
#include "core/outbox/PlaceholderState.h"
#include "core/permission/Permission.h"
#include "platform/dispatch/Task.h"
#include "platform/time/Clock.h"

namespace halvora {

// The outboxes, local stores, sync pass and server-aligned clock as the
// application state uses them. Tasks run the blocking store call off the
// main thread. The floor and the offline copy touch the disk: the state
// calls them from its own floor queue, never the main thread. The other
// plain calls are quick and answer at once.
class StoreSeam {
 public:
  using Objects = std::vector<nlohmann::json>;
  struct CachedProjects {
    Objects projects;
    std::int64_t todayTimes = 0;
    std::string dayKey;
  };
  // Per-project and per-task floors, the id as decimal text -> seconds.
  struct FloorRows {
    std::map<std::string, std::int64_t> projects;
    std::map<std::string, std::int64_t> tasks;
  };

  virtual ~StoreSeam() = default;

  // Chunk outbox.
  virtual Task<std::size_t> queuedChunkCount() = 0;
  virtual Task<void> parkChunks(std::optional<std::int64_t> userId) = 0;
  virtual Task<void> unparkChunks(std::optional<std::int64_t> userId) = 0;

  // Offline-created tasks.
  virtual void enqueuePendingTask(const PendingTask& task) = 0;
  virtual void removePendingTask(const std::string& localId) = 0;
  virtual std::vector<PendingTask> allPendingTasks() = 0;
  virtual std::vector<PendingTask> pendingTasksForProject(std::int64_t projectId) = 0;
  virtual PlaceholderState placeholderState(std::int64_t placeholderId) = 0;
  virtual void recordResolved(const std::string& localId, std::int64_t realId) = 0;
  virtual void recordRefused(const std::string& localId) = 0;
  virtual Task<void> parkPendingTasks(std::optional<std::int64_t> userId) = 0;
  virtual Task<void> unparkPendingTasks(std::optional<std::int64_t> userId) = 0;

  // Sync pass and its two awaited hooks (the pass waits for each).
  virtual Task<void> flush() = 0;
  virtual void setOnBeforeDrain(std::function<Task<void>()> hook) = 0;
  virtual void setOnServerToday(std::function<Task<void>(std::int64_t seconds)> hook) = 0;

  // Today's floor.
  virtual std::int64_t readFloor(const std::string& dayKey, std::optional<std::int64_t> userId) = 0;
  virtual FloorRows readFloorRows(const std::string& dayKey, std::optional<std::int64_t> userId) = 0;
  virtual void bumpScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                          std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                          std::optional<std::int64_t> taskId, std::int64_t taskSeconds) = 0;
  virtual void rebase(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) = 0;
  virtual void rebaseScoped(const std::string& dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                            std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                            std::optional<std::int64_t> taskId, std::int64_t taskSeconds) = 0;
  virtual void reconcileRows(const std::string& dayKey, std::optional<std::int64_t> userId,
                             std::optional<std::int64_t> seconds, const std::map<std::string, std::int64_t>& projects) = 0;
  virtual void clearFloor() = 0;

  virtual void clearCheckpoint() = 0;

  // Offline copy of projects and tasks.
  virtual void saveProjects(const Objects& projects, std::int64_t todayTimes, const std::string& dayKey) = 0;
  virtual std::optional<CachedProjects> loadProjects() = 0;
  virtual void saveTasks(const Objects& tasks, std::int64_t projectId) = 0;
  virtual std::optional<Objects> loadTasks(std::int64_t projectId) = 0;
  virtual void clearOfflineCache() = 0;

  // Permission reports.
  virtual Task<void> observePermission(Permission permission, bool granted) = 0;
  virtual Task<void> flushPermissionReports() = 0;
  virtual Task<void> resetPermissionReports() = 0;

  // ServerClock::now() (never backwards) and ServerClock::comparisonNow().
  virtual WallTime serverNow() = 0;
  virtual WallTime comparisonNow() = 0;
};

}  // namespace halvora
