// The projects list with today's base times, the recency order of projects
// and tasks, the refresh button and the selection of a project or task.
#include <algorithm>
#include <string>
#include <utility>

#include "app/state/AppState.h"
#include "app/state/ErrorDescription.h"
#include "app/state/Saturating.h"
#include "app/state/ServerJson.h"
#include "core/log/Log.h"
#include "platform/dispatch/WorkerCall.h"

namespace halvora {

using nlohmann::json;

namespace {

std::int64_t baseOf(const std::map<std::int64_t, std::int64_t>& bases, std::int64_t id) {
  const auto found = bases.find(id);
  return found == bases.end() ? 0 : found->second;
}

// The floor row of an id, keyed by the id in decimal.
std::optional<std::int64_t> floorOf(const std::map<std::string, std::int64_t>& rows, std::int64_t id) {
  const auto found = rows.find(std::to_string(id));
  if (found == rows.end()) return std::nullopt;
  return found->second;
}

double bumpOf(const std::map<std::int64_t, double>& bumps, std::int64_t id) {
  const auto found = bumps.find(id);
  return found == bumps.end() ? 0 : found->second;
}

// A stable sort by `before`, each element's recency key computed once.
template <class Item, class Key, class Before>
std::vector<Item> stableSorted(std::vector<Item> items, Key keyOf, Before before) {
  struct Entry {
    double key;
    Item item;
  };
  std::vector<Entry> entries;
  entries.reserve(items.size());
  for (Item& item : items) {
    const double key = keyOf(item);
    entries.push_back(Entry{key, std::move(item)});
  }
  std::ranges::stable_sort(entries, [&](const Entry& a, const Entry& b) {
    if (auto decided = before(a.item, b.item)) return *decided;
    if (a.key != b.key) return a.key > b.key;
    return a.item.id < b.item.id;
  });
  std::vector<Item> sorted;
  sorted.reserve(entries.size());
  for (Entry& entry : entries) sorted.push_back(std::move(entry.item));
  return sorted;
}

// The project list of a reply: the first array of objects among the
// container's "projects", the root's "projects" and the root's "data".
std::vector<json> projectList(const json& root, const json& container) {
  for (const json* candidate : {ServerJson::member(container, "projects"), ServerJson::member(root, "projects"),
                                ServerJson::member(root, "data")}) {
    if (auto list = ServerJson::objects(candidate)) return std::move(*list);
  }
  return {};
}

}  // namespace

Task<void> AppState::loadProjects() {
  const std::uint64_t epoch = signInEpoch_;
  const bool wasEmpty = projects().empty();
  // A reload over a shown list shows no loading state.
  if (wasEmpty) isLoadingProjects.set(true);
  std::string body;
  std::exception_ptr failure;
  try {
    body = co_await services_.api.getProtected("projects", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<json> root;
  if (!failure) root = ServerJson::parse(body);
  if (sessionMovedSince(epoch)) {
    // The list and the copy belong to the next session; only the loading
    // state ends.
  } else if (root && root->is_object()) {
    const json& container = ServerJson::payload(*root);
    std::vector<json> list = projectList(*root, container);
    const std::int64_t todayTimes = intFrom(ServerJson::member(container, "today_times"));
    offlineCacheIsStaleDay_ = false;
    rowsFromOfflineCache_ = false;
    // Only the latest list is copied, so a late reply never replaces the
    // copy of a later one.
    if (co_await applyProjects(list, todayTimes)) {
      StoreSeam& stores = services_.stores;
      services_.floorWrites.async([&stores, list = std::move(list), todayTimes, day = orgTodayKey()] {
        stores.saveProjects(list, todayTimes, day);
      });
    }
  } else if (!root) {
    Log::error("loadProjects failed: " + (failure ? errorDescription(failure) : std::string("the reply is not JSON")));
    // A shown list, or one that began to be applied while the copy was
    // read, is never replaced by the copy.
    if (projects().empty()) {
      const std::uint64_t update = projectsUpdate_;
      StoreSeam& stores = services_.stores;
      auto copy = co_await onQueue(services_.floorWrites, [&stores] { return stores.loadProjects(); });
      if (copy && !sessionMovedSince(epoch) && projectsUpdate_ == update && projects().empty()) {
        const bool sameDay = copy->dayKey == orgTodayKey();
        offlineCacheIsStaleDay_ = !sameDay;
        rowsFromOfflineCache_ = true;
        const std::size_t count = copy->projects.size();
        co_await applyProjects(std::move(copy->projects), sameDay ? copy->todayTimes : 0);
        Log::info("Hydrated " + std::to_string(count) + " projects from offline cache (sameDay=" +
                  (sameDay ? "true" : "false") + ")");
      }
    }
  }
  if (wasEmpty) isLoadingProjects.set(false);
}

Task<bool> AppState::applyProjects(std::vector<json> list, std::int64_t todayTimes) {
  const std::uint64_t epoch = signInEpoch_;
  const std::uint64_t update = ++projectsUpdate_;
  const auto latest = [this, epoch, update] { return !sessionMovedSince(epoch) && projectsUpdate_ == update; };
  const std::size_t queued = co_await services_.stores.queuedChunkCount();
  if (!latest()) co_return false;
  offlineQueuePending_ = queued > 0;
  const std::string day = orgTodayKey();
  const auto user = services_.api.userId();
  // Time counted here but not yet delivered is kept from the floor.
  FloorReading floor;
  if (offlineQueuePending_ || rowsFromOfflineCache_) {
    floor = co_await readFloor(day, user, offlineQueuePending_);
    if (!latest()) co_return false;
  }

  std::vector<ProjectItem> items;
  items.reserve(list.size());
  for (const json& element : list) {
    if (auto item = buildProject(element, todayTimes, floor.rows)) items.push_back(std::move(*item));
  }
  projects.set(sortedByRecency(std::move(items)));

  // While a timer runs the engine's ticks own today's total and the floor.
  if (!isTracking()) {
    if (offlineQueuePending_) {
      clock_.todaySeconds.set(std::max({todayTimes, clock_.todaySeconds(), floor.total}));
    } else {
      clock_.todaySeconds.set(todayTimes);
      lastFloorPersistSec_ = 0;
      std::map<std::string, std::int64_t> rows;
      for (const json& element : list) {
        if (const auto id = ServerJson::integral(ServerJson::member(element, "id"))) {
          rows[std::to_string(*id)] = std::max<std::int64_t>(0, baseOf(projectBaseTimes_, *id));
        }
      }
      // Nothing is waiting: the floor follows the server.
      StoreSeam& stores = services_.stores;
      services_.floorWrites.async([&stores, day, user, todayTimes, rows = std::move(rows)] {
        stores.reconcileRows(day, user, todayTimes, rows);
      });
    }
  }

  if (!selectedProjectId()) {
    selectedProjectId.set(projects().empty() ? std::nullopt : std::optional<std::int64_t>(projects().front().id));
  }
  if (const auto selected = selectedProjectId()) {
    showEmbeddedTasks(*selected);
    co_await loadTasks(*selected);
    if (!sessionMovedSince(epoch) && showArchivedTasks() && selectedProjectId() == selected) {
      co_await loadArchivedTasks();
    }
  }
  co_return latest();
}

Task<AppState::FloorReading> AppState::readFloor(std::string day, std::optional<std::int64_t> user, bool withTotal) {
  StoreSeam& stores = services_.stores;
  return onQueue(services_.floorWrites, [&stores, day = std::move(day), user, withTotal] {
    FloorReading reading{.rows = stores.readFloorRows(day, user)};
    if (withTotal) reading.total = stores.readFloor(day, user);
    return reading;
  });
}

std::optional<ProjectItem> AppState::buildProject(const json& element, std::int64_t todayTimes,
                                                  const StoreSeam::FloorRows& floor) {
  const auto id = ServerJson::integral(ServerJson::member(element, "id"));
  if (!id) return std::nullopt;
  auto name = ServerJson::firstText(element, {"title", "name"}).value_or("Project " + std::to_string(*id));
  ProjectItem item{.id = *id, .name = std::move(name)};

  const std::int64_t server = intFrom(ServerJson::member(element, "total_work_time"));
  if (isTracking() && trackingProjectId_ == *id) {
    // Otherwise the running project's base stays exactly as it is.
    if (figuresAreLive()) projectBaseTimes_[*id] = runningBase(server, todayTimes);
  } else {
    std::int64_t base = 0;
    if (!offlineCacheIsStaleDay_) {
      base = offlineQueuePending_ ? std::max(server, baseOf(projectBaseTimes_, *id)) : server;
    }
    if (const auto kept = floorOf(floor.projects, *id)) base = std::max(base, *kept);
    projectBaseTimes_[*id] = base;
  }

  if (auto tasks = ServerJson::objects(ServerJson::member(element, "tasks"))) {
    embeddedTasks_[*id] = sortedByRecency(parseTasks(*tasks));
    cacheTaskTimes(*tasks, todayTimes, floor.tasks);
  }
  if (const json* color = ServerJson::member(element, "color"); color && color->is_object()) {
    item.colorBg = ServerJson::text(*color, "bg");
    item.colorText = ServerJson::text(*color, "text");
  }
  item.iconURL = ServerJson::text(element, "icon_url");
  item.recentActivityAt = ServerJson::text(element, "recent_activity_at");
  return item;
}

void AppState::cacheTaskTimes(const std::vector<json>& tasks, std::optional<std::int64_t> serverTodayTimes,
                              const std::map<std::string, std::int64_t>& floorTasks) {
  for (const json& task : tasks) {
    const auto id = ServerJson::integral(ServerJson::member(task, "id"));
    if (!id) continue;
    const std::int64_t server = intFrom(ServerJson::member(task, "total_work_time"));
    if (isTracking() && trackingTaskId_ == *id) {
      // Only a reply that carries today's total can say what the server
      // already holds of the running session; the floor never applies.
      if (serverTodayTimes && figuresAreLive()) taskBaseTimes_[*id] = runningBase(server, *serverTodayTimes);
      continue;
    }
    std::int64_t base = 0;
    if (!offlineCacheIsStaleDay_) {
      base = offlineQueuePending_ ? std::max(server, baseOf(taskBaseTimes_, *id)) : server;
    }
    if (const auto floor = floorOf(floorTasks, *id)) base = std::max(base, *floor);
    taskBaseTimes_[*id] = base;
  }
}

std::int64_t AppState::runningBase(std::int64_t server, std::int64_t todayTimes) const {
  using Saturating::add;
  using Saturating::subtract;
  const std::int64_t serverPart = std::max<std::int64_t>(0, subtract(todayTimes, trackingStartToday_));
  const std::int64_t localPart = std::max<std::int64_t>(0, subtract(clock_.todaySeconds(), trackingStartToday_));
  const std::int64_t beyondServer = std::max<std::int64_t>(0, subtract(localPart, serverPart));
  return std::max<std::int64_t>(0, subtract(add(server, beyondServer), localPart));
}

std::vector<ProjectItem> AppState::sortedByRecency(std::vector<ProjectItem> items) const {
  const auto running = trackingProjectId_;
  return stableSorted(
      std::move(items),
      [&](const ProjectItem& p) { return std::max(bumpOf(projectRecencyBump_, p.id), epochOf(p.recentActivityAt)); },
      [&](const ProjectItem& a, const ProjectItem& b) -> std::optional<bool> {
        if (running && (a.id == *running) != (b.id == *running)) return a.id == *running;
        return std::nullopt;
      });
}

std::vector<TaskItem> AppState::sortedByRecency(std::vector<TaskItem> items) const {
  const auto running = trackingTaskId_;
  return stableSorted(
      std::move(items),
      [&](const TaskItem& t) { return std::max(bumpOf(taskRecencyBump_, t.id), epochOf(t.lastStartedAt)); },
      [&](const TaskItem& a, const TaskItem& b) -> std::optional<bool> {
        if (a.offline != b.offline) return a.offline;
        if (running && (a.id == *running) != (b.id == *running)) return a.id == *running;
        if (a.done() != b.done()) return !a.done();
        return std::nullopt;
      });
}

void AppState::reorderLists() {
  listReorders.set(listReorders() + 1);
  projects.set(sortedByRecency(projects()));
  tasks.set(sortedByRecency(tasks()));
}

Task<void> AppState::refresh() {
  if (isRefreshing()) co_return;
  const std::uint64_t epoch = signInEpoch_;
  isRefreshing.set(true);
  co_await syncPendingTasks(true);
  if (!sessionMovedSince(epoch)) co_await services_.tracker.syncNow(7000);
  if (!sessionMovedSince(epoch)) co_await loadProjects();
  isRefreshing.set(false);
}

void AppState::selectProject(std::int64_t projectId) {
  isExpanded.set(true);
  if (selectedProjectId() == projectId) return;
  selectedProjectId.set(projectId);
  selectedTaskId.set(std::nullopt);
  taskSearch.set("");
  newTaskTitle.set("");
  showArchivedTasks.set(false);
  archivedTasks.set({});
  canManageTasks.set(false);
  sections.set({});
  sectionFilter.set(std::nullopt);
  autoMovePrompt.set(std::nullopt);
  showEmbeddedTasks(projectId);
  start(loadTasks(projectId));
}

void AppState::selectTask(std::int64_t taskId) {
  selectedTaskId.set(selectedTaskId() == taskId ? std::nullopt : std::optional<std::int64_t>(taskId));
}

void AppState::showEmbeddedTasks(std::int64_t projectId) {
  const auto found = embeddedTasks_.find(projectId);
  tasks.set(found == embeddedTasks_.end() ? std::vector<TaskItem>{} : found->second);
}

}  // namespace halvora
