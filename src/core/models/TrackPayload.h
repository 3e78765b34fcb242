#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/models/MinuteBucketPayload.h"
#include "core/models/TrackApp.h"
#include "core/models/TrackUrl.h"
#include "platform/random/Uuid.h"

namespace halvora {

// One tracked chunk of at most ten minutes. Its JSON form is both the local
// file format and the upload format.
struct TrackPayload {
  // Names the chunk in memory within one run only: it is never written, and
  // every decoding gives a fresh one, so reading a file twice yields
  // different ids for the same chunk.
  std::string id = Uuid::generate();
  std::optional<std::int64_t> projectId{};
  // Negative for a task created offline that the server does not know yet.
  std::optional<std::int64_t> taskId{};
  std::string startedAt{};
  std::string endedAt{};
  std::int64_t timeInSeconds = 0;
  std::int64_t totalTime = 0;
  std::int64_t mouseCounts = 0;
  std::int64_t keyboardCounts = 0;
  std::int64_t subtractSeconds = 0;
  std::int64_t tracked = 0;
  std::int64_t inputTracked = 0;
  std::int64_t overall = 0;
  std::optional<std::string> trackingSessionId{};
  std::optional<std::string> prevHash{};
  std::optional<std::string> chunkHash{};
  std::optional<std::vector<MinuteBucketPayload>> activityMinutes{};
  std::optional<std::vector<TrackApp>> apps{};
  std::optional<std::vector<TrackUrl>> urls{};
};

void to_json(nlohmann::json& json, const TrackPayload& payload);
// Replaces the whole payload, `id` included. Throws JsonError when a required
// field is missing or null, or any field (nested elements included) has the
// wrong type.
void from_json(const nlohmann::json& json, TrackPayload& payload);

}  // namespace halvora
