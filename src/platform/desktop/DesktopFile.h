#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Files in the desktop's key-file form that other programs install: desktop
// entries, mimeapps.list, defaults.list, mimeinfo.cache.
namespace halvora::DesktopFile {

// Entries are a few KiB, a widely translated one some tens; anything much
// larger is not a file worth the memory.
inline constexpr std::size_t maxBytes = 1 << 20;

// The start of the file, up to its size when opened and at most maxBytes;
// nothing when it cannot be opened or read, or is not a regular file. The
// file may have become something else since its folder was listed: opening
// does not wait for a FIFO's writer, and only a regular file is read, so
// nothing there can hold the caller up. A link is followed, as exported
// entries of sandboxed applications are links.
std::optional<std::string> read(const std::filesystem::path& file);

}  // namespace halvora::DesktopFile
