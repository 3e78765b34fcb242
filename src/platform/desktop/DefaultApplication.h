#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Which installed application the desktop opens a type of file with, as the
// shared rules for MIME types and applications choose it.
namespace halvora::DefaultApplication {

// The desktop entry file of the default for `mimeType` ("text/html"). The
// mimeapps.list files are read most important first: those of
// $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the data folders' applications/,
// each folder's desktop-specific lists ($XDG_CURRENT_DESKTOP's names) before
// its shared one. The first installed application a list's
// [Default Applications] names is the default; without one, the first
// installed of the applications associated with the type: those the lists'
// [Added Associations] name, then those of the data folders' defaults.list
// and mimeinfo.cache. An application a list's [Removed Associations] names
// counts in no list after it. An id is installed when applications/ of a
// data folder has its entry, under the id or with its first "-" as a vendor
// folder ("kde-konsole.desktop" in kde/konsole.desktop), and the first such
// entry in the data folders' order is not hidden (Hidden=true or 1). Reads
// files only: no program is started. Nothing when none is found.
std::optional<std::filesystem::path> entryFile(std::string_view mimeType);

}  // namespace halvora::DefaultApplication
