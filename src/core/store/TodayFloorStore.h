#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace halvora {

// A floor under today's tracked time, in total and per project and task, for
// one day and one user, kept in "today-floor.json" in the support folder so
// the figures the agent shows do not drop below what this machine has already
// established while its chunks still wait for the server, nor after a
// restart.
//
// The store knows nothing of clocks or time zones: a day is whatever day key
// text the caller passes, and a record belongs to exactly one day key and one
// user (both absent, or both present and equal). A call for another day or
// user reads as empty, and a write for one replaces the record.
//
// Every call is synchronous, callable from any thread, and never fails. One
// mutex serialises them all and is held across the store's own file work,
// first read included, so the file always ends as the last record written.
// The file is read once, on first use; from then on memory is the truth.
// Calls with an empty day key do nothing (reads answer empty).
class TodayFloorStore {
 public:
  static constexpr std::string_view kFileName = "today-floor.json";

  // Per-project and per-task floors, keyed by the id in decimal text.
  using Entries = std::map<std::string, std::int64_t>;

  struct Rows {
    Entries projects;
    Entries tasks;
  };

  // The process-wide store over the support folder; never destroyed.
  static TodayFloorStore& shared();

  // A store over `supportFolder` (tests). `clock` only names the copy kept of
  // a file that could not be decoded.
  explicit TodayFloorStore(std::filesystem::path supportFolder, Clock& clock = Clock::system());
  TodayFloorStore(const TodayFloorStore&) = delete;
  TodayFloorStore& operator=(const TodayFloorStore&) = delete;

  // Raises the total to `seconds`; never lowers it.
  void bump(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds);
  // Raises the total, the project's entry and the task's entry; never lowers
  // anything. An absent id or a value below 1 leaves that entry alone.
  void bumpScoped(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                  std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                  std::optional<std::int64_t> taskId, std::int64_t taskSeconds);
  // Sets the total exactly (also lower), keeping the entries of the same day
  // and user. A negative total does nothing.
  void rebase(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds);
  // Sets the total, the project's entry and the task's entry exactly; an
  // absent id or a negative value leaves that entry as it was. A negative
  // total does nothing.
  void rebaseScoped(std::string_view dayKey, std::optional<std::int64_t> userId, std::int64_t seconds,
                    std::optional<std::int64_t> projectId, std::int64_t projectSeconds,
                    std::optional<std::int64_t> taskId, std::int64_t taskSeconds);
  // Adopts the server's total (when given; below 1 counts as 0) and its
  // per-project values (negative ones skipped) exactly; projects the server
  // did not send keep their entries. Writes only when something changed.
  void reconcileRows(std::string_view dayKey, std::optional<std::int64_t> userId, std::optional<std::int64_t> seconds,
                     const Entries& projects);

  // The floor total of that day and user, else 0.
  std::int64_t read(std::string_view dayKey, std::optional<std::int64_t> userId);
  // The entries of that day and user, else two empty maps.
  Rows readRows(std::string_view dayKey, std::optional<std::int64_t> userId);

  // Deletes the file (a failure is ignored) and forgets the record; the file
  // is not read again in this process, so reads answer empty until the next
  // write.
  void clear();

 private:
  struct FloorFile {
    std::string dayKey;
    std::optional<std::int64_t> userId;
    std::int64_t seconds = 0;
    Entries projects{};
    Entries tasks{};
  };

  // Whether the record in memory belongs to that day and user. Loads the
  // file on first use. Callers of the ...Locked functions hold mutex_.
  bool matchesLocked(std::string_view dayKey, std::optional<std::int64_t> userId);
  // The matching record, or an empty one of that day and user.
  FloorFile baseLocked(std::string_view dayKey, std::optional<std::int64_t> userId);
  void loadLocked();
  void writeLocked(FloorFile record);

  Clock& clock_;
  std::mutex mutex_;
  const std::filesystem::path fileURL_;
  std::optional<FloorFile> cache_;
  bool cacheLoaded_ = false;
};

}  // namespace halvora
