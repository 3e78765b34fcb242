#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/StoreFile.h"
#include "platform/time/Clock.h"

namespace halvora {

// The last project list and each project's last task list as the server sent
// them, so the agent can start and show them while the server cannot be
// reached. The objects are kept as generic JSON and handed back unchanged;
// the cache never looks inside them, and deciding whether the cached day is
// still today is the caller's business.
//
// Files in the support folder: "projects-cache.json" ({"dayKey",
// "todayTimes", "projects"}) and "tasks-cache-<project id>.json" (an array).
// Nothing is held in memory: every load reads its file afresh and every save
// replaces it whole with a plain atomic write (a lost cache only means a
// fresh fetch). A file that does not decode loads as absent and is copied
// aside, with a warning, when a save is about to replace it.
//
// Meant for one thread (the application state's floor queue); no lock.
// Nothing here fails or throws.
class OfflineDataCache {
 public:
  static constexpr std::string_view kProjectsFileName = "projects-cache.json";
  static constexpr std::string_view kTasksFilePrefix = "tasks-cache-";

  // Each element a JSON object.
  using Objects = std::vector<nlohmann::json>;

  struct CachedProjects {
    Objects projects;
    std::int64_t todayTimes = 0;
    std::string dayKey;
  };

  // The process-wide cache over the support folder; never destroyed.
  static OfflineDataCache& shared();

  // A cache over `supportFolder` (tests). `clock` only names the copy kept of
  // a file that could not be decoded.
  explicit OfflineDataCache(std::filesystem::path supportFolder, Clock& clock = Clock::system());
  OfflineDataCache(const OfflineDataCache&) = delete;
  OfflineDataCache& operator=(const OfflineDataCache&) = delete;

  // A list holding something other than objects, a non-finite number or
  // text that is not UTF-8 writes nothing and leaves the earlier file.
  void saveProjects(const Objects& projects, std::int64_t todayTimes, std::string_view dayKey);
  // Absent when the file is missing, unreadable, not JSON, or lacks a
  // "projects" array of objects; a missing or mistyped "todayTimes" reads as
  // 0 and "dayKey" as the empty text.
  std::optional<CachedProjects> loadProjects() const;

  void saveTasks(const Objects& tasks, std::int64_t projectId);
  // Absent unless the project's file holds an array of objects.
  std::optional<Objects> loadTasks(std::int64_t projectId) const;

  // Deletes the project file and every "tasks-cache-" entry of the folder;
  // other files stay. Failures are ignored.
  void clearAll();

 private:
  std::filesystem::path tasksFile(std::int64_t projectId) const;
  // The one writer. `decodes` tells whether the file now in place is
  // readable, so an unreadable one is kept aside before it is replaced.
  void writeAtomic(const std::filesystem::path& file, const nlohmann::json& value, const StoreFile::Decode& decodes);

  const std::filesystem::path supportFolder_;
  Clock& clock_;
};

}  // namespace halvora
