// Timer start and stop: the play/stop toggle, a task row's play button, the
// menu-bar resume, the idle decisions, and the bookkeeping that keeps the
// per-project and per-task times in step with the engine.
#include <algorithm>
#include <string>

#include "app/state/AppState.h"
#include "app/state/Saturating.h"
#include "core/log/Log.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

template <class Item>
const Item* findById(const std::vector<Item>& items, std::optional<std::int64_t> id) {
  if (!id) return nullptr;
  const auto found = std::ranges::find(items, *id, &Item::id);
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

void AppState::toggleTracking() {
  if (!isTracking()) {
    startTracking();
    return;
  }
  Log::info("Tracking stopped");
  stopEngine();
  reorderLists();
  services_.services.emitPause();
}

void AppState::stopEngine() {
  // The shown time never goes back at a stop.
  if (const auto total = services_.tracker.stop()) clock_.todaySeconds.set(std::max(clock_.todaySeconds(), *total));
  endTrackingBookkeeping();
}

void AppState::startTracking() {
  if (!canTrack()) return;
  const auto projectId = selectedProjectId();
  if (!projectId) return;
  if (!selectedTaskId()) {
    // A task the server knows first, else a task created offline.
    const auto& list = tasks();
    const auto known = std::ranges::find_if(list, [](const TaskItem& task) { return task.id > 0; });
    if (known != list.end()) {
      selectedTaskId.set(known->id);
    } else {
      selectedTaskId.set(list.empty() ? std::nullopt : std::optional<std::int64_t>(list.front().id));
    }
  }
  const auto taskId = selectedTaskId();
  if (!taskId) {
    showBanner("No task to track",
               "This project has no tasks yet. Add a task first — time is always tracked against a task.",
               Banner::Kind::info);
    return;
  }
  Log::info("Tracking started — project " + std::to_string(*projectId) + ", task " + std::to_string(*taskId));
  trackingProjectId_ = projectId;
  trackingTaskId_ = taskId;
  const TaskItem* task = findById(tasks(), taskId);
  trackingTaskTitle.set(task ? std::optional<std::string>(task->title) : std::nullopt);
  const ProjectItem* project = findById(projects(), projectId);
  const std::optional<std::string> projectName = project ? std::optional<std::string>(project->name) : std::nullopt;
  trackingProjectName.set(projectName);
  trackingStartToday_ = clock_.todaySeconds();
  // Moves both to the top at once, before the server reports the activity.
  const double now = TimeFormat::secondsSince1970(clockSource_.now());
  projectRecencyBump_[*projectId] = now;
  taskRecencyBump_[*taskId] = now;
  lastTrackedProjectId_ = projectId;
  lastTrackedTaskId_ = taskId;
  lastTrackedProjectName_ = projectName;
  // The engine continues today's count from the value on screen.
  services_.tracker.start(*projectId, taskId, clock_.todaySeconds());
  setIsTracking(true);
  reorderLists();
  emitPlay();
}

void AppState::playPause(std::int64_t projectId, std::optional<std::int64_t> taskId) {
  // A row may still hold the placeholder of a task the server has created.
  if (taskId) {
    if (const auto real = resolvedPlaceholders_.find(*taskId); real != resolvedPlaceholders_.end()) {
      taskId = real->second;
    }
  }
  const bool same = isTracking() && trackingProjectId_ == projectId && trackingTaskId_ == taskId;
  if (isTracking()) {
    stopEngine();
    services_.services.emitPause();
  }
  const auto previous = selectedProjectId();
  selectedProjectId.set(projectId);
  selectedTaskId.set(taskId);
  if (previous != projectId) {
    sections.set({});
    sectionFilter.set(std::nullopt);
    autoMovePrompt.set(std::nullopt);
    showEmbeddedTasks(projectId);
    start(loadTasks(projectId));
  }
  // A press on the running task only pauses it.
  if (!same) toggleTracking();
}

void AppState::resumeLast() {
  if (isTracking() || !lastTrackedProjectId_) return;
  if (!findById(projects(), lastTrackedProjectId_)) return;
  playPause(*lastTrackedProjectId_, lastTrackedTaskId_);
}

void AppState::resumeFromIdle() { services_.tracker.resumeFromIdle(); }

void AppState::dismissIdle() { services_.tracker.dismissIdle(); }

void AppState::emitPlay() {
  const auto projectId = trackingProjectId_ ? trackingProjectId_ : selectedProjectId();
  if (!projectId) return;
  const ProjectItem* project = findById(projects(), projectId);
  const TaskItem* task = findById(tasks(), trackingTaskId_);
  // A placeholder id means nothing to the server.
  const auto taskId = trackingTaskId_ && *trackingTaskId_ > 0 ? trackingTaskId_ : std::nullopt;
  services_.services.emitPlay(*projectId, taskId,
                              project ? std::optional<std::string>(project->name) : std::nullopt,
                              task ? std::optional<std::string>(task->title) : std::nullopt);
}

void AppState::endTrackingBookkeeping() {
  const std::int64_t elapsed =
      isTracking() ? std::max<std::int64_t>(0, Saturating::subtract(clock_.todaySeconds(), trackingStartToday_)) : 0;
  if (trackingProjectId_) {
    projectBaseTimes_[*trackingProjectId_] = Saturating::add(projectBaseTimes_[*trackingProjectId_], elapsed);
  }
  if (trackingTaskId_) taskBaseTimes_[*trackingTaskId_] = Saturating::add(taskBaseTimes_[*trackingTaskId_], elapsed);
  setIsTracking(false);
  trackingProjectId_.reset();
  trackingTaskId_.reset();
  trackingTaskTitle.set(std::nullopt);
  trackingProjectName.set(std::nullopt);
  setIsIdle(false);
  idleClock_->stop();
}

}  // namespace halvora
