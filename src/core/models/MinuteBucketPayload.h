#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvora {

// One minute of a chunk: 60 seconds for a whole minute, fewer where the chunk
// starts or ends inside one. Every field is required in JSON.
struct MinuteBucketPayload {
  std::string startedAt{};
  std::string endedAt{};
  std::int64_t keyboard = 0;
  std::int64_t mouse = 0;
  std::int64_t overall = 0;
  std::int64_t tracked = 0;
  std::int64_t inputTracked = 0;
  std::int64_t totalTime = 0;
};

void to_json(nlohmann::json& json, const MinuteBucketPayload& bucket);
// Throws JsonError when a field is missing, null or of the wrong type.
void from_json(const nlohmann::json& json, MinuteBucketPayload& bucket);

}  // namespace halvora
