#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace halvora {

// One permission change observed and not yet delivered to the server.
struct PendingPermissionReport {
  // The permission's raw value ("input_monitoring").
  std::string permission;
  bool granted = false;
  // When the change was observed, local clock, in seconds since 2001-01-01
  // 00:00:00 UTC. Kept as read so a delivery finds its entry by equality.
  double occurredAt = 0;

  friend bool operator==(const PendingPermissionReport&, const PendingPermissionReport&) = default;
};

// JSON object with "permission", "granted" and "occurredAt".
void to_json(nlohmann::json& json, const PendingPermissionReport& report);
// Throws JsonError when a key is missing or of the wrong type.
void from_json(const nlohmann::json& json, PendingPermissionReport& report);

}  // namespace halvora
