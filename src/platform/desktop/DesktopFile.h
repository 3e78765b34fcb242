#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A group's keys ("Name", "Name[de]", "text/html") with their values. Blanks
// around the "=" and at the line's ends (a CRLF line's CR too) are no part of
// either; the value's escapes \s \n \t \r \\ are undone (another escape, such
// as a list's "\;", keeps its backslash). A key given twice makes a file
// invalid; its first value is as good a reading as any.
using Keys = std::map<std::string, std::string, std::less<>>;

// The keys of the first group named `name` ("Default Applications"), read
// as the desktops read these files: blank lines and "#" comments skipped;
// nothing when there is no such group.
std::optional<Keys> group(std::string_view text, std::string_view name);

// A desktop entry's own keys: its "[Desktop Entry]" group, which must be the
// first group with no key before it (later groups, actions and other
// programs' extensions, name other things). Nothing otherwise.
std::optional<Keys> entry(std::string_view text);

// Whether a boolean value ("Hidden") is true: "true", or "1" as GLib also
// reads it; "false", "0" and anything else are not.
bool isTrue(std::string_view value);

// The words of an entry's Exec value (its escapes already undone): blanks
// separate them except inside double quotes, where a backslash keeps the next
// character as it is. Field codes ("%u") stay in their words.
std::vector<std::string> execWords(std::string_view exec);

}  // namespace halvora::DesktopFile
