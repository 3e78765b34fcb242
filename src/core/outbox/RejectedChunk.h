#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/models/TrackPayload.h"

namespace halvora {

// One chunk in the rejection archive: the chunk, why it left the outbox, when
// (local clock) and how often it had been re-queued from the archive before.
struct RejectedChunk {
  TrackPayload payload{};
  std::optional<std::string> rejectReason{};
  // Seconds since 2001-01-01 00:00:00 UTC.
  std::optional<double> rejectedAt{};
  std::int64_t requeueCount = 0;
};

// JSON object with "payload", "rejectReason" (left out when absent),
// "rejectedAt" and "requeueCount".
void to_json(nlohmann::json& json, const RejectedChunk& chunk);
// "payload" and "requeueCount" are required, the other two optional; throws
// JsonError otherwise.
void from_json(const nlohmann::json& json, RejectedChunk& chunk);

}  // namespace halvora
