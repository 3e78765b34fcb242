#include "app/shell/LaunchAtLogin.h"

#include "core/log/Log.h"

namespace halvora {

LaunchAtLogin::Target LaunchAtLogin::current() {
  std::error_code error;
  return {.executable = std::filesystem::read_symlink("/proc/self/exe", error)};
}

bool LaunchAtLogin::isEnabled(const Target& target) { return target.entry.isEnabled(); }

bool LaunchAtLogin::setEnabled(bool enabled, const Target& target) {
  if (!target.bundleIdentifier) {
    Log::info("LaunchAtLogin: no bundle id — skipping (run from a built .app to enable)");
    return false;
  }
  if (target.entry.isEnabled() != enabled) {
    const std::optional<std::string> failure =
        enabled ? target.entry.enable(target.executable) : target.entry.disable();
    if (failure) {
      Log::error(std::string("LaunchAtLogin setEnabled(") + (enabled ? "true" : "false") + ") failed: " + *failure);
      return false;
    }
  }
  Log::info(std::string("LaunchAtLogin ") + (enabled ? "enabled" : "disabled"));
  return true;
}

}  // namespace halvora
