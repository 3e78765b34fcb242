#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The folder "Halvora_HalvoraApp.bundle" that holds the fonts, the tray
// images, the logos and the application's icon. Looked for next to the executable: an installation
// keeps it in <prefix>/share/halvora, the build tree beside the program.
namespace halvora::ResourceBundle {

inline constexpr std::string_view bundleName = "Halvora_HalvoraApp.bundle";

// The folders that may hold the bundle, in the order they are tried, for an
// executable in `executableFolder`: ../share/halvora, the folder itself, ..
std::vector<std::filesystem::path> candidates(const std::filesystem::path& executableFolder);

// The bundle in the first candidate that holds one.
std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& candidates);

// The process's bundle, looked up once from /proc/self/exe. A missing
// bundle is logged once as a warning; every reader then falls back.
std::optional<std::filesystem::path> module();

// A file of the bundle by its name, when the bundle holds it.
std::optional<std::filesystem::path> file(const std::string& name);

}  // namespace halvora::ResourceBundle
