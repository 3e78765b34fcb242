#include "app/shell/ResourceBundle.h"

#include "core/log/Log.h"

namespace halvora::ResourceBundle {

std::vector<std::filesystem::path> candidates(const std::filesystem::path& executableFolder) {
  return {executableFolder / ".." / "share" / "halvora", executableFolder, executableFolder / ".."};
}

std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    const std::filesystem::path bundle = folder / bundleName;
    if (std::filesystem::is_directory(bundle, error)) return std::filesystem::weakly_canonical(bundle, error);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> module() {
  static const std::optional<std::filesystem::path> resolved = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::optional<std::filesystem::path> found;
    if (!error) found = find(candidates(executable.parent_path()));
    // The readers have fallbacks (system fonts, no logos, the tray's own
    // icon), so a missing bundle is no reason to stop.
    if (!found) Log::warn("unable to find bundle named Halvora_HalvoraApp");
    return found;
  }();
  return resolved;
}

std::optional<std::filesystem::path> file(const std::string& name) {
  const std::optional<std::filesystem::path> bundle = module();
  if (!bundle) return std::nullopt;
  std::error_code error;
  const std::filesystem::path path = *bundle / name;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

}  // namespace halvora::ResourceBundle
