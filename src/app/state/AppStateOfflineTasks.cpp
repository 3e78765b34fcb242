// Tasks added from the task panel, queued when the server cannot be reached
// and created on the server by a later sync, which moves everything that
// still holds the placeholder id to the real one.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "app/state/AppState.h"
#include "app/state/Saturating.h"
#include "app/state/ServerJson.h"
#include "core/api/APIError.h"
#include "core/log/Log.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/dispatch/Spawn.h"
#include "platform/random/Uuid.h"
#include "platform/text/TextQuery.h"
#include "platform/text/Utf8.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

using nlohmann::json;

namespace {

// The id of "task" in the reply's payload, however the reader takes it.
template <class Reader>
auto createdTaskId(const json& reply, Reader read) {
  const json* task = ServerJson::member(ServerJson::payload(reply), "task");
  return read(task ? ServerJson::member(*task, "id") : nullptr);
}

bool isStatusError(const json& reply) { return ServerJson::text(reply, "status") == "error"; }

// The row that stands for a queued task until the server has created it.
TaskItem placeholderRow(const PendingTask& task) {
  return TaskItem{.id = PendingTaskQueue::placeholderId(task.localId),
                  .title = task.title,
                  .createdAt = task.createdAt,
                  .offline = true,
                  .localId = task.localId};
}

// HTTP statuses that say the server will never take the task.
bool refusesForGood(int status) { return status == 400 || status == 404 || status == 409 || status == 422; }

}  // namespace

Task<bool> AppState::createTask(std::optional<std::string> title) {
  const std::string trimmed(Utf8::trimWhitespace(title ? *title : newTaskTitle()));
  if (trimmed.empty() || !selectedProjectId() || isCreatingTask()) co_return false;
  isCreatingTask.set(true);
  const std::int64_t projectId = *selectedProjectId();
  const std::uint64_t epoch = signInEpoch_;
  std::optional<std::string> body;
  std::exception_ptr failure;
  try {
    body = co_await services_.api.createTask(projectId, trimmed);
  } catch (...) {
    failure = std::current_exception();
  }
  if (sessionMovedSince(epoch)) {
    // Created or not, it belongs to a session that is over.
    isCreatingTask.set(false);
    co_return false;
  }
  if (body) {
    const std::optional<json> reply = ServerJson::parse(*body);
    if (reply && isStatusError(*reply)) {
      showBanner(serverError(body).value_or("Could not add the task"), "", Banner::Kind::error);
      isCreatingTask.set(false);
      co_return false;
    }
    if (!title) newTaskTitle.set("");
    co_await loadTasks(projectId);
    if (!sessionMovedSince(epoch)) {
      showBanner("Task added successfully", "", Banner::Kind::success);
      const auto id = reply ? createdTaskId(*reply, ServerJson::integral) : std::nullopt;
      // Only while the project is still shown: the next play must not pair
      // another project with this task.
      if (id && selectedProjectId() == projectId) selectedTaskId.set(id);
    }
    isCreatingTask.set(false);
    co_return true;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const APIError& error) {
    const int status = error.status();
    if (error.kind() == APIError::Kind::http && status >= 400 && status <= 499 && status != 408 && status != 429) {
      Log::error("createTask rejected (" + std::to_string(status) + ") — not queued");
      showBanner(serverError(error.body()).value_or("Could not add the task"), "", Banner::Kind::error);
      isCreatingTask.set(false);
      co_return false;
    }
  } catch (...) {
    // Anything else leaves the server unreached: the task is queued.
  }
  const PendingTask task{.localId = "offline_" + Uuid::generate(),
                         .projectId = projectId,
                         .title = trimmed,
                         .createdAt = nowUtcString()};
  services_.stores.enqueuePendingTask(task);
  if (!title) newTaskTitle.set("");
  if (selectedProjectId() == projectId) {
    std::vector<TaskItem> shown{placeholderRow(task)};
    for (const TaskItem& row : tasks()) shown.push_back(row);
    tasks.set(shown);
    embeddedTasks_[projectId] = std::move(shown);
  }
  Log::warn("createTask offline — queued '" + trimmed + "' for project " + std::to_string(projectId));
  showBanner("Task added successfully", "", Banner::Kind::success);
  isCreatingTask.set(false);
  co_return true;
}

Task<void> AppState::syncPendingTasks(bool kickFlush) {
  // One pass at a time; a call made meanwhile is not remembered.
  if (isSyncingPendingTasks_) co_return;
  isSyncingPendingTasks_ = true;
  const std::uint64_t epoch = signInEpoch_;
  // The list read now is the pass's work: tasks queued meanwhile wait for
  // the next pass.
  const std::vector<PendingTask> queued = services_.stores.allPendingTasks();
  std::optional<std::string> token;
  if (!queued.empty()) token = co_await services_.api.sessionToken();
  bool flushWanted = false;
  if (token) {
    for (const PendingTask& task : queued) {
      // Never upload one user's tasks in another user's session.
      if (sessionMovedSince(epoch)) break;
      const UploadOutcome outcome = co_await uploadPendingTask(task, epoch);
      if (outcome == UploadOutcome::stopped) break;
      if (outcome == UploadOutcome::resolved) flushWanted = kickFlush;
    }
  }
  if (flushWanted) spawn(services_.stores.flush());
  isSyncingPendingTasks_ = false;
}

Task<AppState::UploadOutcome> AppState::uploadPendingTask(PendingTask task, std::uint64_t epoch) {
  const std::int64_t placeholder = PendingTaskQueue::placeholderId(task.localId);
  // An earlier pass created it but did not finish.
  if (const auto realId = services_.stores.placeholderState(placeholder).realId()) {
    services_.stores.removePendingTask(task.localId);
    retargetPlaceholder(placeholder, *realId);
    co_return UploadOutcome::resolved;
  }
  std::optional<std::string> body;
  std::optional<std::string> refusal;
  try {
    body = co_await services_.api.createTask(task.projectId, task.title);
  } catch (const APIError& error) {
    if (error.kind() == APIError::Kind::http && refusesForGood(error.status())) {
      refusal = serverError(error.body()).value_or("http_" + std::to_string(error.status()));
    }
  } catch (...) {
    // Not reached, or no answer that says anything: it stays queued.
  }
  std::optional<std::int64_t> realId;
  if (body) {
    // A body that is no JSON object reads as an empty one: created, no id.
    const json reply = ServerJson::parse(*body).value_or(json::object());
    if (isStatusError(reply)) {
      if (!isTaskRefusal(reply)) co_return UploadOutcome::stopped;
      refusal = serverError(body).value_or("refused");
    } else if (!(realId = createdTaskId(reply, optionalInt))) {
      std::optional<std::int64_t> found;
      bool looked = false;
      try {
        found = co_await findTaskId(services_.api, task.projectId, task.title);
        looked = true;
      } catch (...) {
        // Could not look: refusing now would archive the task's tracked time.
      }
      reportMissingTaskId(task, found.has_value());
      if (!looked) co_return UploadOutcome::stopped;
      realId = found;
      if (!found) refusal = "saved without an id";
    }
  }
  if (!realId && !refusal) co_return UploadOutcome::stopped;
  if (sessionMovedSince(epoch)) {
    // The queue still learns what the server did; the state belongs to the
    // next session.
    if (realId) {
      services_.stores.recordResolved(task.localId, *realId);
    } else {
      services_.stores.recordRefused(task.localId);
    }
    services_.stores.removePendingTask(task.localId);
    co_return UploadOutcome::stopped;
  }
  if (refusal) {
    co_await refusePendingTask(task, *refusal);
    co_return UploadOutcome::refused;
  }
  resolvePendingTask(task, *realId);
  if (selectedProjectId() == task.projectId) co_await loadTasks(task.projectId);
  co_return UploadOutcome::resolved;
}

void AppState::resolvePendingTask(const PendingTask& task, std::int64_t realId) {
  services_.stores.recordResolved(task.localId, realId);
  services_.stores.removePendingTask(task.localId);
  Log::info("Offline task synced: '" + task.title + "' → " + std::to_string(realId));
  retargetPlaceholder(PendingTaskQueue::placeholderId(task.localId), realId);
}

void AppState::reportMissingTaskId(const PendingTask& task, bool matched) {
  services_.reports.report(ErrorReport{
      .kind = "offline_task_no_id",
      .message = "Task sync answered without a task id",
      .context = {{"project_id", ReportValue(task.projectId)}, {"matched", ReportValue(matched)}},
      .throttleKey = "offline-task-no-id",
  });
}

Task<void> AppState::refusePendingTask(PendingTask task, std::string reason) {
  services_.stores.recordRefused(task.localId);
  services_.stores.removePendingTask(task.localId);
  const std::int64_t placeholder = PendingTaskQueue::placeholderId(task.localId);
  if (isTracking() && trackingTaskId_ == placeholder) toggleTracking();
  if (selectedTaskId() == placeholder) selectedTaskId.set(std::nullopt);
  if (lastTrackedTaskId_ == placeholder) lastTrackedTaskId_.reset();
  const auto isPlaceholder = [&](const TaskItem& row) { return row.id == placeholder; };
  std::vector<TaskItem> shown = tasks();
  std::erase_if(shown, isPlaceholder);
  tasks.set(std::move(shown));
  for (auto& [project, rows] : embeddedTasks_) std::erase_if(rows, isPlaceholder);
  Log::warn("Offline task refused — dropped: '" + task.title + "' (" + reason + ")");
  services_.reports.report(ErrorReport{
      .kind = "offline_task_refused",
      .message = "Offline task refused by the server: " + reason,
      .context = {{"project_id", ReportValue(task.projectId)}},
      .throttleKey = "offline-task-refused",
  });
  showBanner("Could not add \"" + task.title + "\": " + reason, "", Banner::Kind::error);
  if (selectedProjectId() == task.projectId) co_await loadTasks(task.projectId);
}

void AppState::retargetPlaceholder(std::int64_t placeholderId, std::int64_t realId) {
  if (trackingTaskId_ == placeholderId) trackingTaskId_ = realId;
  if (selectedTaskId() == placeholderId) selectedTaskId.set(realId);
  if (lastTrackedTaskId_ == placeholderId) lastTrackedTaskId_ = realId;
  // A row that still names the placeholder plays the real task.
  resolvedPlaceholders_[placeholderId] = realId;
  if (const auto base = taskBaseTimes_.find(placeholderId); base != taskBaseTimes_.end()) {
    const std::int64_t seconds = base->second;
    taskBaseTimes_.erase(base);
    taskBaseTimes_[realId] = Saturating::add(taskBaseTimes_[realId], seconds);
  }
  if (const auto bump = taskRecencyBump_.find(placeholderId); bump != taskRecencyBump_.end()) {
    const double at = bump->second;
    taskRecencyBump_.erase(bump);
    taskRecencyBump_[realId] = at;
  }
  // A running session goes on under the real id, and the channel hears it.
  services_.tracker.retargetTask(placeholderId, realId);
  if (isTracking() && trackingTaskId_ == realId) emitPlay();
}

std::vector<TaskItem> AppState::pendingPlaceholders(std::int64_t projectId) {
  std::vector<TaskItem> rows;
  for (const PendingTask& task : services_.stores.pendingTasksForProject(projectId)) {
    rows.push_back(placeholderRow(task));
  }
  return rows;
}

Task<std::optional<std::int64_t>> AppState::findTaskId(ServerApiSeam& api, std::int64_t projectId,
                                                       std::string title) {
  const std::string body = co_await api.getTasks(projectId, false);
  const std::optional<json> root = ServerJson::parse(body);
  if (!root || !root->is_object()) throw APIError::decode();
  const auto rows = ServerJson::objects(ServerJson::member(ServerJson::payload(*root), "tasks"));
  std::optional<std::int64_t> largest;
  for (const json& row : rows.value_or(std::vector<json>{})) {
    if (ServerJson::text(row, "title") != title) continue;
    if (const auto id = optionalInt(ServerJson::member(row, "id")); id && (!largest || *id > *largest)) largest = id;
  }
  co_return largest;
}

bool AppState::isTaskRefusal(const json& reply) {
  if (ServerJson::text(reply, "remark") != "validation_error") return false;
  std::string validation;
  if (const json* message = ServerJson::member(reply, "message"); message && message->is_object()) {
    const json* errors = ServerJson::member(*message, "error");
    if (errors && errors->is_array() &&
        std::ranges::all_of(*errors, [](const json& error) { return error.is_string(); })) {
      for (const json& error : *errors) {
        if (!validation.empty()) validation += ' ';
        validation += error.get<std::string>();
      }
    }
  }
  // A project without its default section is the server's to mend: the task
  // waits for it.
  return !TextQuery("default task section").matches(validation);
}

std::optional<std::string> AppState::serverError(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  const std::optional<json> reply = ServerJson::parse(*body);
  if (!reply || !reply->is_object()) return std::nullopt;
  const json* message = ServerJson::member(*reply, "message");
  if (message && message->is_object()) return ServerJson::firstValidationMessage(*reply);
  if (message && message->is_string()) return message->get<std::string>();
  return std::nullopt;
}

std::string AppState::nowUtcString() { return TimeFormat::wireText(services_.stores.serverNow()); }

}  // namespace halvora
