#include "platform/desktop/DesktopEntry.h"

#include "platform/desktop/DesktopFile.h"
#include "platform/text/Utf8.h"

namespace halvora {
namespace {

// Longest name kept, in bytes: room for any real application's name.
constexpr std::size_t maxNameBytes = 256;

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, const std::vector<std::string>& localeKeys) {
  const std::optional<DesktopFile::Keys> keys = DesktopFile::entry(text);
  if (!keys) return std::nullopt;
  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = keys->find(key);
    if (found == keys->end()) return std::nullopt;
    return Utf8::replaceInvalid(found->second);
  };
  if (DesktopFile::isTrue(value("Hidden").value_or(""))) return DesktopEntry{.name = {}, .startupWMClass = {}, .hidden = true};
  if (value("Type") != "Application") return std::nullopt;
  const auto nameValue = [&](std::string_view key) -> std::optional<std::string> {
    std::optional<std::string> name = value(key);
    if (name) name = Utf8::visibleText(*name, maxNameBytes);
    return name;
  };
  // Name itself is required; a translation only replaces it.
  std::optional<std::string> name = nameValue("Name");
  if (!name || name->empty()) return std::nullopt;
  for (const std::string& locale : localeKeys) {
    if (std::optional<std::string> localised = nameValue("Name[" + locale + "]"); localised && !localised->empty()) {
      name = std::move(localised);
      break;
    }
  }
  std::optional<std::string> wmClass = value("StartupWMClass");
  if (wmClass && wmClass->empty()) wmClass.reset();
  return DesktopEntry{.name = std::move(*name), .startupWMClass = std::move(wmClass)};
}

}  // namespace halvora
