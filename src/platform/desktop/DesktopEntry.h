#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// What the agent reads of an application's Desktop Entry file: the keys of
// its "[Desktop Entry]" group that name it and tie it to its windows.
struct DesktopEntry {
  // Name in the best locale given, else Name; without the characters that
  // hide or rewrite what is shown (see Utf8::visibleText), and at most 256
  // bytes, cut at a character's end.
  std::string name;
  std::optional<std::string> startupWMClass;  // the WM_CLASS its windows carry
  bool hidden = false;                        // Hidden true (or 1): deleted, masking entries of the same id

  // The entry of a file's text, with `localeKeys` the locales to try for
  // Name, best first ("de_DE", "de"). Nothing for a file that is not an
  // application entry (no "[Desktop Entry]" group first, Type other than
  // Application, no Name, or a Name of hidden characters only); a hidden
  // entry comes back with only `hidden`.
  static std::optional<DesktopEntry> parse(std::string_view text, const std::vector<std::string>& localeKeys);
};

}  // namespace halvora
