#pragma once

#include <string>

namespace halvora {

// The system permissions whose changes between granted and not granted are
// reported to the server.
enum class Permission { screenRecording, inputMonitoring, accessibility, notifications };

// The name a permission has in the outbox file and on the wire
// ("screen_recording", "input_monitoring", "accessibility", "notifications").
std::string rawValue(Permission permission);

}  // namespace halvora
