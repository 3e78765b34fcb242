#include "core/store/TodayFloorStore.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
#include "platform/json/JsonFields.h"

namespace halvora {
namespace {

using Entries = TodayFloorStore::Entries;

// Missing or null reads as empty; anything but an object of whole numbers
// fails the record.
Entries optionalEntries(const nlohmann::json& object, const char* key) {
  Entries entries;
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return entries;
  const JsonFields::Json& map = JsonFields::requireObject(*member, key);
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    entries[entry.key()] = JsonFields::requireIntegral(map, entry.key());
  }
  return entries;
}

// Raises one entry to `value`; false when nothing changed.
bool raiseEntry(Entries& entries, std::optional<std::int64_t> id, std::int64_t value) {
  if (!id || value < 1) return false;
  std::int64_t& stored = entries[std::to_string(*id)];
  if (stored >= value) return false;
  stored = value;
  return true;
}

// Sets one entry exactly; an absent id or a negative value changes nothing.
void setEntry(Entries& entries, std::optional<std::int64_t> id, std::int64_t value) {
  if (id && value >= 0) entries[std::to_string(*id)] = value;
}

}  // namespace

TodayFloorStore& TodayFloorStore::shared() {
  static TodayFloorStore* instance = new TodayFloorStore(AppConfig::supportDirectory());
  return *instance;
}

TodayFloorStore::TodayFloorStore(std::filesystem::path supportFolder, Clock& clock)
    : clock_(clock), fileURL_(std::move(supportFolder) / kFileName) {}

void TodayFloorStore::loadLocked() {
  if (cacheLoaded_) return;
  // A file that exists but cannot be read is read again at the next use and
  // not written over until then; a record made meanwhile lives in memory.
  cacheLoaded_ = StoreFile::load(
      fileURL_, "TodayFloorStore",
      [&](const nlohmann::json& json) {
        const JsonFields::Json& object = JsonFields::requireObject(json, "today floor");
        cache_ = FloorFile{.dayKey = JsonFields::requireString(object, "dayKey"),
                           .userId = JsonFields::optionalIntegral(object, "userId"),
                           .seconds = JsonFields::requireIntegral(object, "seconds"),
                           .projects = optionalEntries(object, "projects"),
                           .tasks = optionalEntries(object, "tasks")};
      },
      clock_) != StoreFile::Loaded::unreadable;
}

bool TodayFloorStore::matchesLocked(std::string_view dayKey, std::optional<std::int64_t> userId) {
  loadLocked();
  return cache_ && cache_->dayKey == dayKey && cache_->userId == userId;
}

TodayFloorStore::FloorFile TodayFloorStore::baseLocked(std::string_view dayKey, std::optional<std::int64_t> userId) {
  if (matchesLocked(dayKey, userId)) return *cache_;
  return FloorFile{.dayKey = std::string(dayKey), .userId = userId};
}

void TodayFloorStore::writeLocked(FloorFile record) {
  nlohmann::json file = nlohmann::json::object();
  file["dayKey"] = record.dayKey;
  JsonFields::putOptional(file, "userId", record.userId);
  file["seconds"] = record.seconds;
  file["projects"] = record.projects;
  file["tasks"] = record.tasks;
  // The result is not consulted: memory stays the truth, and the next
  // successful write carries it to disk.
  if (cacheLoaded_) StoreFile::save(fileURL_, file);
  cache_ = std::move(record);
}

void TodayFloorStore::bump(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) {
  if (dayKey.empty()) return;
  std::lock_guard guard(mutex_);
  FloorFile record = baseLocked(dayKey, userId);
  if (record.seconds >= seconds) return;
  record.seconds = seconds;
  writeLocked(std::move(record));
}

void TodayFloorStore::bumpScoped(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                                 std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                                 std::optional<std::int64_t> taskId, std::int64_t taskSeconds) {
  if (dayKey.empty()) return;
  std::lock_guard guard(mutex_);
  FloorFile record = baseLocked(dayKey, userId);
  const bool projectRaised = raiseEntry(record.projects, projectId, projectSeconds);
  const bool taskRaised = raiseEntry(record.tasks, taskId, taskSeconds);
  if (!projectRaised && !taskRaised && record.seconds >= seconds) return;
  record.seconds = std::max(record.seconds, seconds);
  writeLocked(std::move(record));
}

void TodayFloorStore::rebase(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds) {
  if (dayKey.empty() || seconds < 0) return;
  std::lock_guard guard(mutex_);
  FloorFile record = baseLocked(dayKey, userId);
  record.seconds = seconds;
  writeLocked(std::move(record));
}

void TodayFloorStore::rebaseScoped(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                                   std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                                   std::optional<std::int64_t> taskId, std::int64_t taskSeconds) {
  if (dayKey.empty() || seconds < 0) return;
  std::lock_guard guard(mutex_);
  FloorFile record = baseLocked(dayKey, userId);
  record.seconds = seconds;
  setEntry(record.projects, projectId, projectSeconds);
  setEntry(record.tasks, taskId, taskSeconds);
  writeLocked(std::move(record));
}

void TodayFloorStore::reconcileRows(std::string_view dayKey, std::optional<std::int64_t> userId,
                                    std::optional<std::int64_t> seconds, const Entries& projects) {
  if (dayKey.empty() || (projects.empty() && !seconds)) return;
  std::lock_guard guard(mutex_);
  // A record of another day or user is replaced even when the figures agree.
  bool changed = !matchesLocked(dayKey, userId);
  FloorFile record = baseLocked(dayKey, userId);
  std::int64_t total = seconds.value_or(record.seconds);
  if (total < 1) total = 0;
  if (total != record.seconds) changed = true;
  record.seconds = total;
  for (const auto& [key, value] : projects) {
    if (value < 0) continue;
    auto stored = record.projects.find(key);
    if (stored != record.projects.end() && stored->second == value) continue;
    record.projects[key] = value;
    changed = true;
  }
  if (changed) writeLocked(std::move(record));
}

std::int64_t TodayFloorStore::read(std::string_view dayKey, std::optional<std::int64_t> userId) {
  if (dayKey.empty()) return 0;
  std::lock_guard guard(mutex_);
  return matchesLocked(dayKey, userId) ? cache_->seconds : 0;
}

TodayFloorStore::Rows TodayFloorStore::readRows(std::string_view dayKey, std::optional<std::int64_t> userId) {
  if (dayKey.empty()) return {};
  std::lock_guard guard(mutex_);
  FloorFile record = baseLocked(dayKey, userId);
  return Rows{.projects = std::move(record.projects), .tasks = std::move(record.tasks)};
}

void TodayFloorStore::clear() {
  std::lock_guard guard(mutex_);
  std::error_code ignored;
  std::filesystem::remove(fileURL_, ignored);
  cache_.reset();
  cacheLoaded_ = true;
}

}  // namespace halvora
