#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvora {

// Seconds credited to one frontmost application within a chunk. Its JSON
// keys are camel case, unlike the chunk's own.
struct TrackApp {
  std::string appName{};
  std::string name{};
  std::int64_t seconds = 0;
  // The page address seen when the entry was first credited.
  std::optional<std::string> url{};
};

void to_json(nlohmann::json& json, const TrackApp& app);
// Throws JsonError when a required field is missing or null, or any field has
// the wrong type.
void from_json(const nlohmann::json& json, TrackApp& app);

}  // namespace halvora
