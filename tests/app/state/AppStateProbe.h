#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
};

}  // namespace halvora
