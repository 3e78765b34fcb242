#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The installed application: a folder holding bin/halvora,
// bin/halvora-update-apply and share/halvora, with the marker file at its
// top. An update archive carries one such folder.
namespace halvora::InstallBundle {

inline constexpr std::string_view markerName = "halvora-bundle.json";
inline constexpr std::string_view agentProgram = "bin/halvora";
inline constexpr std::string_view installerProgram = "bin/halvora-update-apply";

// The installation `executable` belongs to: the folder two levels above it,
// when that folder holds the marker as a regular file.
std::optional<std::filesystem::path> installedRoot(const std::filesystem::path& executable);

// The marker's "version" when the marker is a JSON object and that value is
// a string.
std::optional<std::string> markerVersion(const std::filesystem::path& root);

// The first folder at most three levels below `folder` that holds the
// marker as a regular file; links are not followed.
std::optional<std::filesystem::path> findIn(const std::filesystem::path& folder);

// Why the bundle at `root` cannot be installed as `version`: a program that
// is no regular executable file, a marker naming another version, or a link
// whose target leaves the bundle (it would point outside the installation).
// Nothing when it can.
std::optional<std::string> whyNotInstallable(const std::filesystem::path& root, std::string_view version);

}  // namespace halvora::InstallBundle
