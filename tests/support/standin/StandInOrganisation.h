#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/time/Clock.h"

namespace halvora::test {

// What the stand-in server knows: one organisation with one user, its
// settings (a screenshot every 20 s), two projects with a few tasks, the
// time stored from chunks, the sessions and device keys it issued and
// learnt. Kept in one JSON file, rewritten whole after each change, so a
// stand-in started again on the same folder goes on where the last stopped:
// the agent's session stays good and a chunk sent twice is known.
//
// The stored time is kept per user (the user of the state file when the
// chunk arrived; editing that file is how a second user signs in) and per
// day of the organisation, which starts at midnight in the settings'
// "timezone" (UTC when that names no zone).
//
// Replies are the service's JSON bodies. Thread-safe.
class StandInOrganisation {
 public:
  struct Reply {
    int status = 200;
    nlohmann::json body;
  };

  struct Login {
    std::string username;
    std::string password;
  };

  // Reads `stateFile` when it exists, else seeds and writes it. Throws
  // std::runtime_error when it cannot be read or written. `clock` tells
  // which day is today and stamps what is created.
  explicit StandInOrganisation(std::filesystem::path stateFile, Clock& clock = Clock::system());

  Login login() const;
  nlohmann::json user() const;
  std::vector<std::int64_t> projectIds() const;
  std::vector<std::int64_t> taskIds() const;

  // The tokens and device keys to accept again after a restart.
  std::vector<std::string> accessTokens() const;
  std::vector<std::string> refreshTokens() const;
  std::vector<std::string> deviceKeys() const;
  // A login or refresh answered with a fresh pair; a refresh spends its token.
  void rememberSession(const std::string& accessToken, const std::string& refreshToken,
                       const std::optional<std::string>& spentRefreshToken);
  void rememberDeviceKey(const std::string& publicKeyB64Url);

  nlohmann::json settingsReply() const;
  // The user's screenshot interval in the settings from now on (kept in the
  // state file), for a run that wants another pace than the seed's.
  void setScreenshotInterval(std::int64_t seconds);
  nlohmann::json projectsReply() const;
  nlohmann::json tasksReply(std::int64_t projectId, bool archived) const;
  // "tasks/save": {"title", "project_id"}; the new task's id is in
  // body["data"]["task"]["id"]. 422 when it is refused.
  Reply createTask(const nlohmann::json& body);
  // "archive", "complete" or "move" on a task; 422 when refused.
  Reply taskAction(std::int64_t taskId, const std::string& action, const nlohmann::json& body);
  // One chunk of "tracks/batch": its verdict item ({"status": "stored"} or
  // "ignored" with "duplicate_started_at", or "validation_failed") and
  // the user's stored seconds today after it. `chain` tells, for a test to
  // read, whether its "chunk_hash" is right ("hash") and whether its
  // "prev_hash" is the last stored link of its session, or the start for
  // the first ("follows"); the verdict does not depend on either.
  nlohmann::json storeChunk(const nlohmann::json& chunk, std::int64_t& todaysTime, nlohmann::json& chain);

 private:
  static nlohmann::json seed();
  // The organisation's day `instant` falls on, "yyyy-MM-dd".
  std::string dayOf(WallTime instant) const;
  // The state file's user's id, under which their totals are kept.
  std::string userKey() const;
  // That user's totals, by day.
  nlohmann::json& usersWork();
  std::int64_t workedToday(const char* kind, std::int64_t id) const;
  nlohmann::json* findTask(std::int64_t taskId);
  void save() const;

  const std::filesystem::path stateFile_;
  Clock& clock_;
  mutable std::mutex mutex_;
  nlohmann::json state_;
};

}  // namespace halvora::test
