#include "app/state/PermissionKind.h"

namespace halvora {

std::string_view rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screenRecording:
      return "screenRecording";
    case PermissionKind::inputMonitoring:
      return "inputMonitoring";
    case PermissionKind::automation:
      return "automation";
  }
  return {};
}

std::optional<PermissionKind> permissionKindFromRaw(std::string_view raw) {
  for (PermissionKind kind : allPermissionKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

}  // namespace halvora
