#include "platform/desktop/DesktopEntry.h"

#include <map>

#include "platform/text/Utf8.h"

namespace halvora {

namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A string value with its escapes (\s \n \t \r \\) undone; an unknown escape
// keeps its backslash.
std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += value[i];
    }
  }
  return out;
}

// Longest name kept, in bytes: room for any real application's name.
constexpr std::size_t maxNameBytes = 256;

// Control characters and the invisible marks that reorder text (the
// Bidi_Control characters): in a name they would rewrite a terminal or the
// text beside the name wherever it is shown.
bool isHiddenControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The valid UTF-8 `name` without its hidden controls, cut to maxNameBytes at
// the end of a character.
std::string cleanName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
    if (!isHiddenControl(c)) {
      if (out.size() + length > maxNameBytes) break;
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, const std::vector<std::string>& localeKeys) {
  // The keys of the first group, first occurrence of each (a repeated key
  // makes the file invalid; the first is as good a reading as any).
  std::map<std::string, std::string, std::less<>> keys;
  bool inMainGroup = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // The first group must be the entry's own; later groups (actions,
      // other programs' extensions) name other things.
      if (inMainGroup || line != "[Desktop Entry]") break;
      inMainGroup = true;
      continue;
    }
    if (!inMainGroup) return std::nullopt;  // a key before any group
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    keys.emplace(std::string(trimBlanks(line.substr(0, equals))), std::string(trimBlanks(line.substr(equals + 1))));
  }
  if (!inMainGroup) return std::nullopt;

  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = keys.find(key);
    if (found == keys.end()) return std::nullopt;
    return Utf8::replaceInvalid(unescape(found->second));
  };
  if (value("Hidden") == "true") return DesktopEntry{.name = {}, .startupWMClass = {}, .hidden = true};
  if (value("Type") != "Application") return std::nullopt;
  const auto nameValue = [&](std::string_view key) -> std::optional<std::string> {
    std::optional<std::string> name = value(key);
    if (name) name = cleanName(*name);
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
