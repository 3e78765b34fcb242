#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvora {

// One task the user created while the server could not be reached.
struct PendingTask {
  // Unique per created task on this machine ("offline_" + a fresh UUID).
  std::string localId;
  std::int64_t projectId = 0;
  std::string title;
  // "yyyy-MM-dd HH:mm:ss" UTC as the creator gives it; never parsed here.
  std::string createdAt;

  friend bool operator==(const PendingTask&, const PendingTask&) = default;
};

// JSON object with "localId", "projectId", "title", "createdAt".
void to_json(nlohmann::json& json, const PendingTask& task);
// Throws JsonError when any of the four keys is missing, null or of the wrong
// type; other keys are ignored.
void from_json(const nlohmann::json& json, PendingTask& task);

}  // namespace halvora
