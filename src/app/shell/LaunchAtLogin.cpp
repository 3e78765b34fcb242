#include "app/shell/LaunchAtLogin.h"

#include "app/services/update/InstallBundle.h"
#include "core/log/Log.h"

namespace halvora {

LaunchAtLogin::Target LaunchAtLogin::current() {
  std::error_code error;
  return forExecutable(std::filesystem::read_symlink("/proc/self/exe", error));
}

LaunchAtLogin::Target LaunchAtLogin::forExecutable(const std::filesystem::path& executable) {
  Target target{.executable = executable};
  // A program run from a build folder is no installed application: its
  // entry would start that folder's build at every login.
  if (!InstallBundle::installedRoot(executable)) target.bundleIdentifier.reset();
  return target;
}

bool LaunchAtLogin::isEnabled(const Target& target) { return target.entry.isEnabled(); }

bool LaunchAtLogin::isAvailable(const Target& target) { return target.bundleIdentifier.has_value(); }

bool LaunchAtLogin::setEnabled(bool enabled, const Target& target) {
  if (!target.bundleIdentifier) {
    Log::info("LaunchAtLogin: not an installed bundle — skipping (run from an installed bundle to enable)");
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
