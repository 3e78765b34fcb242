// What the views show, derived from the published state at every read (the
// visible task list is kept until what it comes from changes), and the
// organisation's day key.
#include <algorithm>
#include <memory>
#include <string>

#include "app/state/AppState.h"
#include "app/state/Saturating.h"
#include "core/log/Log.h"
#include "platform/text/TextQuery.h"

namespace halvora {
namespace {

template <class Item, class Text>
std::vector<Item> search(const std::vector<Item>& items, const std::string& rawQuery, Text text) {
  const TextQuery query(rawQuery);
  if (query.isEmpty()) return items;
  std::vector<Item> found;
  for (const Item& item : items) {
    if (query.matches(text(item))) found.push_back(item);
  }
  return found;
}

std::int64_t baseOf(const std::map<std::int64_t, std::int64_t>& bases, std::int64_t id) {
  const auto found = bases.find(id);
  return found == bases.end() ? 0 : found->second;
}

}  // namespace

std::vector<ProjectItem> AppState::filteredProjects() const {
  return search(projects(), projectSearch(), [](const ProjectItem& project) -> const std::string& {
    return project.name;
  });
}

std::vector<TaskItem> AppState::currentTaskList() const {
  return showArchivedTasks() ? archivedTasks() : tasks();
}

std::vector<TaskItem> AppState::visibleTaskList() const { return *visibleTasks(); }

std::shared_ptr<const std::vector<TaskItem>> AppState::visibleTasks() const {
  const bool archived = showArchivedTasks();
  std::shared_ptr<const std::vector<TaskItem>> source = archived ? archivedTasks.share() : tasks.share();
  // The archived view ignores the section filter.
  const std::optional<std::int64_t> filter = archived ? std::nullopt : sectionFilter();
  std::shared_ptr<const std::vector<TaskSection>> board = filter ? sections.share() : nullptr;
  const std::string& query = taskSearch();
  if (visible_ && visible_->source == source && visible_->sections == board && visible_->filter == filter &&
      visible_->search == query) {
    return visible_->list;
  }
  std::shared_ptr<const std::vector<TaskItem>> list = source;
  if (filter || !TextQuery(query).isEmpty()) {
    const auto title = [](const TaskItem& task) -> const std::string& { return task.title; };
    std::vector<TaskItem> shown = search(*source, query, title);
    if (filter) {
      std::erase_if(shown, [&](const TaskItem& task) {
        const TaskSection* section = sectionFor(task);
        return !section || section->id != *filter;
      });
    }
    list = std::make_shared<const std::vector<TaskItem>>(std::move(shown));
  }
  // Holding the source keeps it from being written in place, so a later
  // list is always new storage and the pointers tell them apart.
  visible_ = VisibleTasks{.source = std::move(source),
                          .sections = std::move(board),
                          .search = query,
                          .filter = filter,
                          .list = list};
  return list;
}

const TaskSection* AppState::sectionFor(const TaskItem& task) const {
  const auto& all = sections();
  if (all.empty()) return nullptr;
  if (task.sectionId) {
    for (const TaskSection& section : all) {
      if (section.id == *task.sectionId) return &section;
    }
  }
  // No section, or one that no longer exists: the first (lowest) section.
  return &all.front();
}

std::optional<TaskSection> AppState::sectionOf(const TaskItem& task) const {
  const TaskSection* section = sectionFor(task);
  return section ? std::optional<TaskSection>(*section) : std::nullopt;
}

std::int64_t AppState::sectionCount(std::int64_t sectionId) const {
  const auto& all = sections();
  const auto found = std::ranges::find(all, sectionId, &TaskSection::id);
  return found == all.end() ? 0 : sectionCounts()[static_cast<std::size_t>(found - all.begin())];
}

std::vector<std::int64_t> AppState::sectionCounts() const {
  const auto& all = sections();
  std::vector<std::int64_t> counts(all.size(), 0);
  // One walk over the list counts all the sections.
  for (const TaskItem& task : tasks()) {
    if (task.archived) continue;
    if (const TaskSection* section = sectionFor(task)) ++counts[static_cast<std::size_t>(section - all.data())];
  }
  return counts;
}

std::int64_t AppState::projectTime(std::int64_t projectId) const {
  const std::int64_t base = baseOf(projectBaseTimes_, projectId);
  if (!isProjectRunning(projectId)) return base;
  const std::int64_t running = Saturating::subtract(clock_.todaySeconds(), trackingStartToday_);
  return Saturating::add(base, std::max<std::int64_t>(0, running));
}

std::int64_t AppState::taskTime(std::int64_t taskId) const {
  const std::int64_t base = baseOf(taskBaseTimes_, taskId);
  if (!isTaskRunning(taskId)) return base;
  const std::int64_t running = Saturating::subtract(clock_.todaySeconds(), trackingStartToday_);
  return Saturating::add(base, std::max<std::int64_t>(0, running));
}

bool AppState::isProjectRunning(std::int64_t projectId) const {
  return isTracking() && trackingProjectId_ == projectId;
}

bool AppState::isTaskRunning(std::int64_t taskId) const { return isTracking() && trackingTaskId_ == taskId; }

std::string AppState::orgTodayKey() {
  const WallTime now = services_.stores.serverNow();
  const std::string& zone = orgTimezone();
  if (orgDay_ && orgDayZone_ == zone && orgDay_->covers(now)) return orgDay_->key;
  orgDayZone_ = zone;
  orgDay_ = LocalDay::of(zone, now);
  if (!orgDay_) {
    // Warned once per bad name in a row, so a bad setting does not flood
    // the log.
    if (warnedBadTimezone_ != zone) {
      warnedBadTimezone_ = zone;
      Log::warn("Unknown org timezone '" + zone + "' — falling back to UTC for day rollover");
    }
    orgDay_ = LocalDay::utc(now);
  }
  return orgDay_->key;
}

}  // namespace halvora
