#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvora {

// One idle period of the running timer, as sent to the server and kept by the
// idle-report outboxes. Snake-case JSON keys.
struct IdleTrackRequest {
  std::optional<std::int64_t> projectId{};
  // Negative for a task created offline that the server does not know yet.
  std::optional<std::int64_t> taskId{};
  std::string idleStartedAt{};
  std::string idleEndedAt{};
  std::int64_t timeInSeconds = 0;
  // Whether the user kept tracking after the idle period.
  bool resumed = false;
};

void to_json(nlohmann::json& json, const IdleTrackRequest& request);
// Throws JsonError when a required field is missing or null, or any field has
// the wrong type ("resumed" must be a JSON boolean).
void from_json(const nlohmann::json& json, IdleTrackRequest& request);

}  // namespace halvora
