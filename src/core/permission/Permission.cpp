#include "core/permission/Permission.h"

namespace halvora {

std::string rawValue(Permission permission) {
  switch (permission) {
    case Permission::screenRecording:
      return "screen_recording";
    case Permission::inputMonitoring:
      return "input_monitoring";
    case Permission::accessibility:
      return "accessibility";
    case Permission::notifications:
      return "notifications";
  }
  return "";
}

}  // namespace halvora
