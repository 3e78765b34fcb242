#include "core/outbox/PendingTaskQueue.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
#include "platform/json/JsonError.h"
#include "platform/json/JsonFields.h"

namespace halvora {

namespace {

constexpr std::string_view component = "PendingTaskQueue";

std::vector<PendingTask> decodeTasks(const nlohmann::json& json) {
  if (!json.is_array()) throw JsonError("expected an array of tasks");
  return json.get<std::vector<PendingTask>>();
}

}  // namespace

PendingTaskQueue& PendingTaskQueue::shared() {
  static PendingTaskQueue* instance = new PendingTaskQueue(AppConfig::supportDirectory());
  return *instance;
}

PendingTaskQueue::PendingTaskQueue(std::filesystem::path supportFolder, Clock& clock)
    : supportFolder_(std::move(supportFolder)),
      clock_(clock),
      fileURL_(supportFolder_ / "task-queue.json"),
      mapURL_(supportFolder_ / "task-id-map-zelt.json"),
      refusedURL_(supportFolder_ / "task-refused-zelt.json") {}

std::int64_t PendingTaskQueue::placeholderId(std::string_view localId) {
  std::uint32_t h = 2166136261u;
  for (char c : localId) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;  // unsigned, so the product wraps mod 2^32
  }
  return -static_cast<std::int64_t>(h % 1'000'000'000u) - 1;
}

// Each public operation holds the mutex for its whole run, file work
// included: operations then never interleave, the first-use reads happen
// once, and the files are written in the order of the changes they record.

void PendingTaskQueue::enqueue(const PendingTask& task) {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  items_.push_back(task);
  persistQueueLocked();
}

void PendingTaskQueue::remove(std::string_view localId) {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  std::erase_if(items_, [&](const PendingTask& task) { return task.localId == localId; });
  persistQueueLocked();
}

std::vector<PendingTask> PendingTaskQueue::all() {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  return items_;
}

std::vector<PendingTask> PendingTaskQueue::forProject(std::int64_t projectId) {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  std::vector<PendingTask> tasks;
  std::ranges::copy_if(items_, std::back_inserter(tasks),
                       [&](const PendingTask& task) { return task.projectId == projectId; });
  return tasks;
}

std::size_t PendingTaskQueue::count() {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  return items_.size();
}

void PendingTaskQueue::clear() {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  items_.clear();
  persistQueueLocked();
}

void PendingTaskQueue::recordResolved(std::string_view localId, std::int64_t realId) {
  std::lock_guard lock(mutex_);
  loadMapsLocked();
  resolvedIds_[std::to_string(placeholderId(localId))] = realId;
  if (mapLoaded_) StoreFile::save(mapURL_, nlohmann::json(resolvedIds_));
}

void PendingTaskQueue::recordRefused(std::string_view localId) {
  std::lock_guard lock(mutex_);
  loadMapsLocked();
  refusedIds_.insert(std::to_string(placeholderId(localId)));
  if (refusedLoaded_) StoreFile::save(refusedURL_, nlohmann::json(refusedIds_));
}

PendingTaskQueue::PlaceholderState PendingTaskQueue::state(std::int64_t placeholder) {
  std::lock_guard lock(mutex_);
  loadMapsLocked();
  const std::string key = std::to_string(placeholder);
  if (auto found = resolvedIds_.find(key); found != resolvedIds_.end()) return PlaceholderState::resolved(found->second);
  if (refusedIds_.contains(key)) return PlaceholderState::orphan();
  return PlaceholderState::pending();
}

std::map<std::int64_t, PlaceholderState> PendingTaskQueue::placeholderStates() {
  std::lock_guard lock(mutex_);
  loadMapsLocked();
  std::map<std::int64_t, PlaceholderState> states;
  // A key that is not a placeholder's own text (an edited file) is one no
  // placeholder's state() finds; it is left out here too.
  const auto placeholder = [](const std::string& key) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc{} || end != key.data() + key.size() || std::to_string(value) != key) return std::nullopt;
    return value;
  };
  for (const std::string& key : refusedIds_)
    if (const auto id = placeholder(key)) states.insert_or_assign(*id, PlaceholderState::orphan());
  // A resolved entry wins over a refused one.
  for (const auto& [key, realId] : resolvedIds_)
    if (const auto id = placeholder(key)) states.insert_or_assign(*id, PlaceholderState::resolved(realId));
  return states;
}

void PendingTaskQueue::parkAll(std::optional<std::int64_t> userId) {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  if (items_.empty()) return;
  if (userId) {
    const std::filesystem::path parked = parkedURL(*userId);
    std::vector<PendingTask> combined;
    // A parked file that cannot be read must not be replaced by these tasks
    // alone; they stay queued.
    if (StoreFile::load(parked, component, [&](const nlohmann::json& json) { combined = decodeTasks(json); },
                        clock_) == StoreFile::Loaded::unreadable) {
      return;
    }
    combined.insert(combined.end(), items_.begin(), items_.end());
    // Until the parked file holds them, the queue is the only copy of these
    // tasks: on a failed write they stay queued rather than being lost (the
    // next user's session may then upload them, which is the lesser harm).
    if (!StoreFile::save(parked, nlohmann::json(combined))) return;
  }
  items_.clear();
  persistQueueLocked();
}

void PendingTaskQueue::unpark(std::optional<std::int64_t> userId) {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  if (!userId) return;
  const std::filesystem::path parked = parkedURL(*userId);
  std::vector<PendingTask> parkedTasks;
  if (StoreFile::load(parked, component, [&](const nlohmann::json& json) { parkedTasks = decodeTasks(json); },
                      clock_) != StoreFile::Loaded::decoded) {
    return;
  }
  if (parkedTasks.empty()) return;
  std::vector<PendingTask> restored;
  for (PendingTask& task : parkedTasks) {
    const bool queued = std::ranges::any_of(items_, [&](const PendingTask& q) { return q.localId == task.localId; });
    if (!queued) restored.push_back(std::move(task));
  }
  items_.insert(items_.begin(), std::make_move_iterator(restored.begin()), std::make_move_iterator(restored.end()));
  // The parked file stays the only durable copy of these tasks until the
  // queue file holds them; a later unpark finds them queued and skips them.
  if (!persistQueueLocked()) return;
  std::error_code ignored;
  std::filesystem::remove(parked, ignored);
}

// A file that exists but cannot be read is read again at the next operation
// and never written over until then; what changed meanwhile waits in memory
// and is merged with the file's content once it has been read.
void PendingTaskQueue::loadQueueLocked() {
  if (!loaded_) {
    loaded_ = StoreFile::loadQueue(fileURL_, component, decodeTasks, clock_, items_, unsaved_);
    if (!loaded_) return;
  }
  // A write that failed earlier is tried again before anything else.
  if (unsaved_) persistQueueLocked();
}

void PendingTaskQueue::loadMapsLocked() {
  if (!mapLoaded_) {
    std::map<std::string, std::int64_t> stored;
    const StoreFile::Loaded loaded = StoreFile::load(
        mapURL_, component,
        [&](const nlohmann::json& json) {
          if (!json.is_object()) throw JsonError("expected an object of placeholder ids");
          for (const auto& item : json.items()) stored[item.key()] = JsonFields::requireIntegral(json, item.key());
        },
        clock_);
    if (loaded != StoreFile::Loaded::unreadable) {
      mapLoaded_ = true;
      // Ids resolved meanwhile are newer than the file's.
      const bool changed = !resolvedIds_.empty();
      resolvedIds_.insert(stored.begin(), stored.end());
      if (changed) StoreFile::save(mapURL_, nlohmann::json(resolvedIds_));
    }
  }
  if (!refusedLoaded_) {
    std::set<std::string> stored;
    const StoreFile::Loaded loaded = StoreFile::load(
        refusedURL_, component,
        [&](const nlohmann::json& json) {
          if (!json.is_array()) throw JsonError("expected an array of placeholder ids");
          for (const nlohmann::json& id : json) {
            if (!id.is_string()) throw JsonError("expected a placeholder id as text");
            stored.insert(id.get<std::string>());
          }
        },
        clock_);
    if (loaded != StoreFile::Loaded::unreadable) {
      refusedLoaded_ = true;
      const bool changed = !refusedIds_.empty();
      refusedIds_.insert(stored.begin(), stored.end());
      if (changed) StoreFile::save(refusedURL_, nlohmann::json(refusedIds_));
    }
  }
}

bool PendingTaskQueue::persistQueueLocked() {
  unsaved_ = !loaded_ || !StoreFile::save(fileURL_, nlohmann::json(items_));
  return !unsaved_;
}

std::filesystem::path PendingTaskQueue::parkedURL(std::int64_t userId) const {
  return supportFolder_ / ("parked-tasks-zelt-" + std::to_string(userId) + ".json");
}

}  // namespace halvora
