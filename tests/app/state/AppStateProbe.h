#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/AppState.h"

namespace halvora {

// Reaches the state object's private bookkeeping, which tests seed and
// check where no public operation of this layer writes it yet.
class AppStateProbe {
 public:
  static std::map<std::int64_t, std::int64_t>& projectBaseTimes(AppState& s) { return s.projectBaseTimes_; }
  static std::map<std::int64_t, std::int64_t>& taskBaseTimes(AppState& s) { return s.taskBaseTimes_; }
  static std::map<std::int64_t, std::vector<TaskItem>>& embeddedTasks(AppState& s) { return s.embeddedTasks_; }
  static std::optional<std::int64_t>& trackingProjectId(AppState& s) { return s.trackingProjectId_; }
  static std::optional<std::int64_t>& trackingTaskId(AppState& s) { return s.trackingTaskId_; }
  static std::int64_t& trackingStartToday(AppState& s) { return s.trackingStartToday_; }
  static std::int64_t& lastFloorPersistSec(AppState& s) { return s.lastFloorPersistSec_; }
  static std::optional<std::int64_t>& lastTrackedProjectId(AppState& s) { return s.lastTrackedProjectId_; }
  static std::optional<std::int64_t>& lastTrackedTaskId(AppState& s) { return s.lastTrackedTaskId_; }
  static std::optional<std::string>& lastTrackedProjectName(AppState& s) { return s.lastTrackedProjectName_; }
  static bool& rolloverInProgress(AppState& s) { return s.rolloverInProgress_; }
  static bool& platformInfoSent(AppState& s) { return s.platformInfoSent_; }
  static bool& loggingOutInFlight(AppState& s) { return s.loggingOutInFlight_; }
  static std::string orgTodayKey(AppState& s) { return s.orgTodayKey(); }
  static std::map<std::int64_t, double>& projectRecencyBump(AppState& s) { return s.projectRecencyBump_; }
  static std::map<std::int64_t, double>& taskRecencyBump(AppState& s) { return s.taskRecencyBump_; }
  static std::map<std::int64_t, std::int64_t>& resolvedPlaceholders(AppState& s) { return s.resolvedPlaceholders_; }
  static bool& offlineQueuePending(AppState& s) { return s.offlineQueuePending_; }
  static bool& rowsFromOfflineCache(AppState& s) { return s.rowsFromOfflineCache_; }
  static bool& offlineCacheIsStaleDay(AppState& s) { return s.offlineCacheIsStaleDay_; }
  static bool& isSyncingPendingTasks(AppState& s) { return s.isSyncingPendingTasks_; }
  static std::vector<ProjectItem> sortedByRecency(AppState& s, std::vector<ProjectItem> items) {
    return s.sortedByRecency(std::move(items));
  }
  static std::vector<TaskItem> sortedByRecency(AppState& s, std::vector<TaskItem> items) {
    return s.sortedByRecency(std::move(items));
  }
  // Puts the state into a running timer as a start would leave it, without
  // the engine: the tests of what a running timer changes start from here.
  static void runTimer(AppState& s, std::int64_t projectId, std::int64_t taskId, std::int64_t startToday) {
    s.trackingProjectId_ = projectId;
    s.trackingTaskId_ = taskId;
    s.trackingStartToday_ = startToday;
    s.setIsTracking(true);
  }
};

}  // namespace halvora
