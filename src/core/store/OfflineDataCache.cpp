#include "core/store/OfflineDataCache.h"

#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "core/config/AppConfig.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonFields.h"

namespace halvora {
namespace {

constexpr std::string_view kComponent = "OfflineDataCache";

using Objects = OfflineDataCache::Objects;

// A top-level array of objects, or JsonError.
Objects decodeObjects(const nlohmann::json& json, std::string_view what) {
  if (!json.is_array()) throw JsonError(std::string(what) + " is not an array");
  for (const nlohmann::json& element : json) JsonFields::requireObject(element, what);
  return json.get<Objects>();
}

OfflineDataCache::CachedProjects decodeProjects(const nlohmann::json& json) {
  const JsonFields::Json& object = JsonFields::requireObject(json, "project cache");
  OfflineDataCache::CachedProjects cached;
  cached.projects = decodeObjects(JsonFields::requireArray(object, "projects"), "projects");
  // The day's total and its day key are a bonus: a wrong one reads as none.
  try {
    cached.todayTimes = JsonFields::optionalIntegral(object, "todayTimes").value_or(0);
  } catch (const JsonError&) {
  }
  auto dayKey = object.find("dayKey");
  if (dayKey != object.end() && dayKey->is_string()) cached.dayKey = dayKey->get<std::string>();
  return cached;
}

Objects decodeTasks(const nlohmann::json& json) { return decodeObjects(json, "tasks"); }

// What the JSON text can represent without changing it: no NaN or infinity
// (they would come back as null) and no binary values. Invalid UTF-8 is
// caught when the value is serialised.
bool representable(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      for (const nlohmann::json& element : value) {
        if (!representable(element)) return false;
      }
      return true;
    default:
      return true;
  }
}

bool allObjects(const Objects& values) {
  for (const nlohmann::json& value : values) {
    if (!value.is_object()) return false;
  }
  return true;
}

// Absent when the file cannot be read or does not decode.
template <class Decode>
auto loadFile(const std::filesystem::path& file, Decode decode) -> std::optional<decltype(decode(nlohmann::json()))> {
  std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return std::nullopt;
  try {
    return decode(JsonFields::parse(*text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

OfflineDataCache& OfflineDataCache::shared() {
  static OfflineDataCache* instance = new OfflineDataCache(AppConfig::supportDirectory());
  return *instance;
}

OfflineDataCache::OfflineDataCache(std::filesystem::path supportFolder, Clock& clock)
    : supportFolder_(std::move(supportFolder)), clock_(clock) {}

std::filesystem::path OfflineDataCache::tasksFile(std::int64_t projectId) const {
  return supportFolder_ / (std::string(kTasksFilePrefix) + std::to_string(projectId) + ".json");
}

void OfflineDataCache::writeAtomic(const std::filesystem::path& file, const nlohmann::json& value,
                                   const StoreFile::Decode& decodes) {
  if (!representable(value)) return;
  std::string text;
  try {
    text = JsonFields::dump(value);
  } catch (const std::exception&) {
    return;
  }
  // Reads the file about to be replaced only to keep a copy of it when it
  // does not decode; a missing or readable one is left to be replaced.
  StoreFile::load(file, kComponent, decodes, clock_);
  AtomicFile::write(text, file);
}

void OfflineDataCache::saveProjects(const Objects& projects, std::int64_t todayTimes, std::string_view dayKey) {
  if (!allObjects(projects)) return;
  nlohmann::json file = {{"dayKey", dayKey}, {"todayTimes", todayTimes}, {"projects", projects}};
  writeAtomic(supportFolder_ / kProjectsFileName, file, [](const nlohmann::json& json) { decodeProjects(json); });
}

std::optional<OfflineDataCache::CachedProjects> OfflineDataCache::loadProjects() const {
  return loadFile(supportFolder_ / kProjectsFileName, decodeProjects);
}

void OfflineDataCache::saveTasks(const Objects& tasks, std::int64_t projectId) {
  if (!allObjects(tasks)) return;
  writeAtomic(tasksFile(projectId), nlohmann::json(tasks), [](const nlohmann::json& json) { decodeTasks(json); });
}

std::optional<OfflineDataCache::Objects> OfflineDataCache::loadTasks(std::int64_t projectId) const {
  return loadFile(tasksFile(projectId), decodeTasks);
}

void OfflineDataCache::clearAll() {
  std::error_code ignored;
  std::filesystem::remove(supportFolder_ / kProjectsFileName, ignored);

  std::error_code error;
  std::filesystem::directory_iterator entries(supportFolder_, error);
  if (error) return;
  std::vector<std::filesystem::path> doomed;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (entries->path().filename().string().starts_with(kTasksFilePrefix)) doomed.push_back(entries->path());
  }
  for (const std::filesystem::path& path : doomed) std::filesystem::remove_all(path, ignored);
}

}  // namespace halvora
