// The task panel's lists: the selected project's active tasks with its board
// sections and the manage right, their disk copy for offline starts, and the
// archived list.
#include <algorithm>
#include <string>
#include <utility>

#include "app/state/AppState.h"
#include "app/state/ErrorDescription.h"
#include "app/state/ServerJson.h"
#include "core/api/APIError.h"
#include "core/log/Log.h"
#include "platform/dispatch/WorkerCall.h"

namespace halvora {

using nlohmann::json;

namespace {

// The task rows of a payload; nothing when it has no array of objects there.
std::optional<std::vector<json>> taskRows(const json& payload) {
  return ServerJson::objects(ServerJson::member(payload, "tasks"));
}

// A reply whose "status" is not "success" is a failure, described as the
// HTTP error it stands for.
std::string refusedReplyDescription(const std::string& body) {
  return APIError::http(200, body).what();
}

bool succeeded(const json& root) { return ServerJson::text(root, "status") == "success"; }

}  // namespace

Task<void> AppState::loadTasks(std::int64_t projectId) {
  const std::uint64_t epoch = signInEpoch_;
  if (selectedProjectId() == projectId) isLoadingTasks.set(true);
  std::string body;
  std::string failure;
  try {
    body = co_await services_.api.getTasks(projectId, false);
  } catch (...) {
    failure = errorDescription(std::current_exception());
  }
  if (sessionMovedSince(epoch)) co_return;
  std::optional<json> root;
  if (failure.empty()) {
    root = ServerJson::parse(body);
    if (!root) failure = "the reply is not JSON";
  }
  if (root && root->is_object() && !succeeded(*root)) failure = refusedReplyDescription(body);

  if (failure.empty() && root->is_object()) {
    const json& payload = ServerJson::payload(*root);
    std::vector<json> rows = taskRows(payload).value_or(taskRows(*root).value_or(std::vector<json>{}));
    if (selectedProjectId() == projectId) applySections(payload);
    offlineCacheIsStaleDay_ = false;
    rowsFromOfflineCache_ = false;
    const bool latest = co_await applyTasks(rows, projectId);
    if (sessionMovedSince(epoch)) co_return;
    // Kept whether or not the project is still shown: it is the project's
    // last good list, unless a later one came while it was applied.
    if (latest) {
      StoreSeam& stores = services_.stores;
      services_.floorWrites.async([&stores, rows = std::move(rows), projectId] { stores.saveTasks(rows, projectId); });
    }
  } else if (!failure.empty()) {
    Log::error("loadTasks(" + std::to_string(projectId) + ") failed: " + failure);
    // A list of the project that began to be applied while the copy was
    // read is never replaced by it.
    const std::uint64_t update = tasksUpdate_[projectId];
    StoreSeam& stores = services_.stores;
    auto cached = co_await onQueue(services_.floorWrites, [&stores, projectId] { return stores.loadTasks(projectId); });
    if (sessionMovedSince(epoch)) co_return;
    if (cached && tasksUpdate_[projectId] == update) {
      rowsFromOfflineCache_ = true;
      co_await applyTasks(std::move(*cached), projectId);
      if (sessionMovedSince(epoch)) co_return;
    }
  }
  if (selectedProjectId() == projectId) isLoadingTasks.set(false);
}

void AppState::applySections(const json& payload) {
  const json* manage = ServerJson::member(payload, "can_manage_tasks");
  canManageTasks.set(manage && manage->is_boolean() && manage->get<bool>());
  auto rows = ServerJson::objects(ServerJson::member(payload, "sections"));
  sections.set(parseSections(rows.value_or(std::vector<json>{})));
  // A filter stays while its section is still on the board.
  if (const auto filter = sectionFilter()) {
    if (std::ranges::none_of(sections(), [&](const TaskSection& s) { return s.id == *filter; })) {
      sectionFilter.set(std::nullopt);
    }
  }
}

Task<bool> AppState::applyTasks(std::vector<json> rows, std::int64_t projectId) {
  const std::uint64_t epoch = signInEpoch_;
  const std::uint64_t update = ++tasksUpdate_[projectId];
  const auto latest = [this, epoch, projectId, update] {
    return !sessionMovedSince(epoch) && tasksUpdate_[projectId] == update;
  };
  const std::size_t queued = co_await services_.stores.queuedChunkCount();
  if (!latest()) co_return false;
  offlineQueuePending_ = queued > 0;
  FloorReading floor;
  if (rowsFromOfflineCache_ || offlineQueuePending_) {
    floor = co_await readFloor(orgTodayKey(), services_.api.userId(), false);
    if (!latest()) co_return false;
  }
  cacheTaskTimes(rows, std::nullopt, floor.rows.tasks);
  // Another project's list is never shown; the queue answers at once, so
  // nothing can move the selection between here and the publication.
  if (selectedProjectId() != projectId) co_return true;
  std::vector<TaskItem> shown = pendingPlaceholders(projectId);
  for (TaskItem& task : sortedByRecency(parseTasks(rows))) shown.push_back(std::move(task));
  tasks.set(shown);
  embeddedTasks_[projectId] = std::move(shown);
  co_return true;
}

std::vector<TaskItem> AppState::parseTasks(const std::vector<json>& rows) {
  std::vector<TaskItem> items;
  items.reserve(rows.size());
  for (const json& row : rows) {
    const auto id = ServerJson::integral(ServerJson::member(row, "id"));
    if (!id) continue;
    // An empty title is a title: "name" is read only when "title" is no text.
    TaskItem item{.id = *id,
                  .title = ServerJson::firstText(row, {"title", "name"}).value_or("Task " + std::to_string(*id))};
    item.createdAt = ServerJson::text(row, "created_at");
    item.lastStartedAt = ServerJson::text(row, "last_started_at");
    item.myCompletedAt = ServerJson::text(row, "my_completed_at");
    item.completedAt = ServerJson::text(row, "completed_at");
    item.sectionId = optionalInt(ServerJson::member(row, "section_id"));
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TaskSection> AppState::parseSections(const std::vector<json>& rows) {
  std::vector<TaskSection> sections;
  for (const json& row : rows) {
    const auto id = optionalInt(ServerJson::member(row, "id"));
    if (!id) continue;
    sections.push_back(TaskSection{
        .id = *id,
        .name = ServerJson::text(row, "name").value_or("Section"),
        .position = optionalInt(ServerJson::member(row, "position")).value_or(0),
        .hex = ServerJson::text(row, "hex").value_or("#64748B"),
        .stage = ServerJson::text(row, "stage"),
    });
  }
  std::ranges::stable_sort(sections, {}, &TaskSection::position);
  return sections;
}

void AppState::setArchivedView(bool on) {
  if (on == showArchivedTasks() || !selectedProjectId()) return;
  showArchivedTasks.set(on);
  // Loaded again each time it is switched on; switching it off keeps it.
  if (on) start(loadArchivedTasks());
}

Task<void> AppState::loadArchivedTasks() {
  const auto projectId = selectedProjectId();
  if (!projectId) co_return;
  const std::uint64_t epoch = signInEpoch_;
  isLoadingArchivedTasks.set(true);
  std::string body;
  std::string failure;
  try {
    body = co_await services_.api.getTasks(*projectId, true);
  } catch (...) {
    failure = errorDescription(std::current_exception());
  }
  const bool current = !sessionMovedSince(epoch) && selectedProjectId() == projectId && showArchivedTasks();
  std::optional<json> root;
  if (failure.empty() && current) {
    root = ServerJson::parse(body);
    if (!root) {
      failure = "the reply is not JSON";
    } else if (root->is_object() && !succeeded(*root)) {
      failure = refusedReplyDescription(body);
    }
  }
  if (!failure.empty() && !sessionMovedSince(epoch)) {
    Log::error("loadArchivedTasks(" + std::to_string(*projectId) + ") failed: " + failure);
    showBanner("Could not load archived tasks", "", Banner::Kind::error);
  } else if (root && root->is_object()) {
    const json& payload = ServerJson::payload(*root);
    if (const json* manage = ServerJson::member(payload, "can_manage_tasks"); manage && manage->is_boolean()) {
      canManageTasks.set(manage->get<bool>());
    }
    std::vector<TaskItem> archived = parseTasks(taskRows(payload).value_or(std::vector<json>{}));
    for (TaskItem& task : archived) task.archived = true;
    archivedTasks.set(std::move(archived));
  }
  isLoadingArchivedTasks.set(false);
}

}  // namespace halvora
