// Actions on one task of the selected project (archive, restore, complete or
// reopen, move to a section) and auto-progress of a started task. Each action
// changes the list at once, then asks the server, and puts the list back when
// the server says no while the same project is still shown.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "app/state/AppState.h"
#include "app/state/ErrorDescription.h"
#include "app/state/ServerJson.h"
#include "core/log/Log.h"
#include "platform/text/AsciiCase.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

using nlohmann::json;

namespace {

std::string wordOf(bool value) { return value ? "true" : "false"; }

}  // namespace

Task<AppState::ArchiveReply> AppState::archiveRequest(std::int64_t taskId, bool archived) {
  std::string body;
  try {
    body = co_await services_.api.archiveTask(taskId, archived);
  } catch (...) {
    Log::error("archiveTask(" + std::to_string(taskId) + ", " + wordOf(archived) +
               ") failed: " + errorDescription(std::current_exception()));
    co_return ArchiveReply{};
  }
  const std::optional<json> reply = ServerJson::parse(body);
  if (!reply || !reply->is_object()) co_return ArchiveReply{};
  if (ServerJson::text(*reply, "status") == "success") co_return ArchiveReply{.accepted = true, .reason = std::nullopt};
  co_return ArchiveReply{.reason = ServerJson::firstValidationMessage(*reply)};
}

Task<void> AppState::archiveTask(TaskItem task) {
  if (!canManageTasks() || task.offline || !selectedProjectId()) co_return;
  const std::int64_t projectId = *selectedProjectId();
  if (isTracking() && trackingTaskId_ == task.id) toggleTracking();
  std::vector<TaskItem> copy = tasks();
  std::vector<TaskItem> remaining = copy;
  std::erase_if(remaining, [&](const TaskItem& row) { return row.id == task.id; });
  tasks.set(remaining);
  embeddedTasks_[projectId] = std::move(remaining);
  if (selectedTaskId() == task.id) selectedTaskId.set(std::nullopt);
  const std::uint64_t epoch = signInEpoch_;
  const ArchiveReply reply = co_await archiveRequest(task.id, true);
  if (sessionMovedSince(epoch)) co_return;
  if (reply.accepted) {
    showBanner("Task archived", "", Banner::Kind::success);
    co_return;
  }
  // A timer stopped for the archive stays stopped.
  putTasksBack(projectId, std::move(copy));
  showBanner(reply.reason.value_or("Could not archive the task"), "", Banner::Kind::error);
}

Task<void> AppState::unarchiveTask(TaskItem task) {
  if (!canManageTasks() || !selectedProjectId()) co_return;
  const std::int64_t projectId = *selectedProjectId();
  std::vector<TaskItem> copy = archivedTasks();
  std::vector<TaskItem> remaining = copy;
  std::erase_if(remaining, [&](const TaskItem& row) { return row.id == task.id; });
  archivedTasks.set(std::move(remaining));
  const std::uint64_t epoch = signInEpoch_;
  const ArchiveReply reply = co_await archiveRequest(task.id, false);
  if (sessionMovedSince(epoch)) co_return;
  if (reply.accepted) {
    showBanner("Task restored", "", Banner::Kind::success);
    // Brings the task back into the active list.
    co_await loadTasks(projectId);
    co_return;
  }
  if (selectedProjectId() == projectId) archivedTasks.set(std::move(copy));
  showBanner(reply.reason.value_or("Could not restore the task"), "", Banner::Kind::error);
}

void AppState::putTasksBack(std::int64_t projectId, std::vector<TaskItem> copy) {
  // Another project's list is on screen now: nothing to put back.
  if (selectedProjectId() != projectId) return;
  tasks.set(copy);
  embeddedTasks_[projectId] = std::move(copy);
}

void AppState::patchTask(std::int64_t taskId, const std::function<void(TaskItem&)>& change) {
  std::vector<TaskItem> list = tasks();
  const auto found = std::ranges::find(list, taskId, &TaskItem::id);
  if (found == list.end()) return;
  change(*found);
  tasks.set(sortedByRecency(std::move(list)));
  if (const auto selected = selectedProjectId()) embeddedTasks_[*selected] = tasks();
}

json AppState::acceptedData(const std::string& body) {
  const std::optional<json> reply = ServerJson::parse(body);
  if (!reply || !reply->is_object()) throw CompletionError("Unexpected response from the server.");
  if (ServerJson::text(*reply, "status") != "success") {
    throw CompletionError(ServerJson::firstValidationMessage(*reply).value_or("The server did not accept the change."));
  }
  const json* data = ServerJson::member(*reply, "data");
  return data && data->is_object() ? *data : json::object();
}

std::optional<bool> AppState::boolFrom(const json& object, const char* key) {
  const json* value = ServerJson::member(object, key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return value->is_number_unsigned() ? value->get<std::uint64_t>() != 0
                                                                      : value->get<std::int64_t>() != 0;
  if (!value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  return text == "1" || AsciiCase::equalIgnoringCase(text, "true");
}

Task<void> AppState::completeTask(TaskItem task, bool completing) {
  if (task.offline || task.archived || !selectedProjectId()) co_return;
  const std::int64_t projectId = *selectedProjectId();
  // Reopening never stops the timer.
  if (completing && isTracking() && trackingTaskId_ == task.id) toggleTracking();
  std::vector<TaskItem> copy = tasks();
  const std::string now = TimeFormat::iso8601(clockSource_.now());
  patchTask(task.id, [&](TaskItem& row) {
    if (completing) {
      if (!row.myCompletedAt) row.myCompletedAt = now;
    } else {
      row.myCompletedAt.reset();
      row.completedAt.reset();
    }
  });
  const std::uint64_t epoch = signInEpoch_;
  std::optional<json> data;
  std::string failure;
  try {
    data = acceptedData(co_await services_.api.completeTask(task.id, completing));
  } catch (const CompletionError& error) {
    failure = error.what();
  } catch (...) {
    Log::error("completeTask(" + std::to_string(task.id) + ", " + wordOf(completing) +
               ") failed: " + errorDescription(std::current_exception()));
    failure = completing ? "Could not complete the task" : "Could not reopen the task";
  }
  if (sessionMovedSince(epoch)) co_return;
  if (!data) {
    putTasksBack(projectId, std::move(copy));
    showBanner(failure, "", Banner::Kind::error);
    co_return;
  }
  const bool mine = boolFrom(*data, "mine_completed").value_or(completing);
  const bool completed = boolFrom(*data, "completed").value_or(false);
  const std::int64_t total = intFrom(ServerJson::member(*data, "total"));
  const std::int64_t done = intFrom(ServerJson::member(*data, "done"));
  const std::string at = TimeFormat::iso8601(clockSource_.now());
  patchTask(task.id, [&](TaskItem& row) {
    row.myCompletedAt = mine ? std::optional<std::string>(row.myCompletedAt.value_or(at)) : std::nullopt;
    row.completedAt = completed ? std::optional<std::string>(row.completedAt.value_or(at)) : std::nullopt;
  });
  std::string title = "Task reopened";
  if (completing) {
    title = total < 2 || completed
                ? "Task completed"
                : "Your part is done (" + std::to_string(done) + "/" + std::to_string(total) + ")";
  }
  showBanner(title, "", Banner::Kind::success);
}

Task<void> AppState::moveTask(TaskItem task, TaskSection section) {
  if (task.offline || !selectedProjectId()) co_return;
  const std::int64_t projectId = *selectedProjectId();
  // Without any section on the board the move goes ahead.
  if (const auto current = sectionOf(task); current && current->id == section.id) co_return;
  const std::optional<std::int64_t> old = task.sectionId;
  patchTask(task.id, [&](TaskItem& row) { row.sectionId = section.id; });
  const std::uint64_t epoch = signInEpoch_;
  std::string failure;
  try {
    acceptedData(co_await services_.api.moveTask(task.id, section.id));
  } catch (const CompletionError& error) {
    failure = error.what();
  } catch (...) {
    Log::error("moveTask(" + std::to_string(task.id) + ", " + std::to_string(section.id) +
               ") failed: " + errorDescription(std::current_exception()));
    failure = "Could not move the task";
  }
  if (sessionMovedSince(epoch)) co_return;
  if (failure.empty()) {
    showBanner("Moved to " + section.name, "", Banner::Kind::success);
    co_return;
  }
  if (selectedProjectId() == projectId) patchTask(task.id, [&](TaskItem& row) { row.sectionId = old; });
  showBanner(failure, "", Banner::Kind::error);
}

std::optional<std::string> AppState::autoProgressKey() {
  const auto user = services_.api.userId();
  if (!user) return std::nullopt;
  return "halv-auto-progress:" + std::to_string(*user);
}

void AppState::maybeAutoProgress(const TaskItem& task) {
  if (task.offline || !isTracking() || trackingTaskId_ != task.id) return;
  const auto key = autoProgressKey();
  if (!key) return;
  const auto current = sectionOf(task);
  if (!current || current->stage != "todo") return;
  const auto& board = sections();
  const auto target = std::ranges::find(board, std::optional<std::string>("progress"), &TaskSection::stage);
  if (target == board.end()) return;
  const auto choice = defaults_.stringValue(*key);
  if (choice == "always") {
    start(moveTask(task, *target));
  } else if (choice != "never") {
    autoMovePrompt.set(AutoMovePrompt{.taskId = task.id, .taskTitle = task.title, .section = *target});
  }
}

void AppState::answerAutoMove(bool move, bool remember) {
  const auto prompt = autoMovePrompt();
  if (!prompt) return;
  autoMovePrompt.set(std::nullopt);
  if (remember) {
    if (const auto key = autoProgressKey()) defaults_.set(*key, move ? "always" : "never");
  }
  if (!move) return;
  const auto& list = tasks();
  const auto found = std::ranges::find(list, prompt->taskId, &TaskItem::id);
  if (found == list.end()) return;
  start(moveTask(*found, prompt->section));
}

}  // namespace halvora
