#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace halvora {

// The system permissions the agent watches and shows a banner for.
enum class PermissionKind { screenRecording, inputMonitoring, automation };

// In this order.
inline constexpr std::array<PermissionKind, 3> allPermissionKinds = {
    PermissionKind::screenRecording, PermissionKind::inputMonitoring, PermissionKind::automation};

// "screenRecording", "inputMonitoring", "automation".
std::string_view rawValue(PermissionKind kind);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<PermissionKind> permissionKindFromRaw(std::string_view raw);

}  // namespace halvora
