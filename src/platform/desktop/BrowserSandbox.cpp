#include "platform/desktop/BrowserSandbox.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/desktop/DesktopFile.h"
#include "platform/fs/XdgPaths.h"
#include "platform/text/AsciiCase.h"

namespace halvora {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::string> valueOf(const std::optional<DesktopFile::Keys>& keys, std::string_view key) {
  if (!keys) return std::nullopt;
  const auto found = keys->find(key);
  if (found == keys->end()) return std::nullopt;
  return found->second;
}

// The non-empty items of a list such as "a:b" or "a;b;".
std::vector<std::string_view> items(std::string_view list, char separator) {
  std::vector<std::string_view> found;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t end = std::min(list.find(separator, from), list.size());
    if (const std::string_view item = trimmed(list.substr(from, end - from)); !item.empty()) found.push_back(item);
    from = end + 1;
  }
  return found;
}

// Exec's words: blanks separate them except inside double quotes, where a
// backslash keeps the next character as it is.
std::vector<std::string> execWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') quoted = !quoted;
    else if (quoted && c == '\\' && i + 1 < exec.size()) word += exec[++i];
    else word += c;
  }
  if (inWord) words.push_back(word);
  return words;
}

// "<snap>" or "<snap>.<app>", as /snap/bin and "snap run" name a command.
std::string snapOfCommand(std::string_view command) { return std::string(command.substr(0, command.find('.'))); }

std::optional<BrowserSandbox> ofCommand(const std::vector<std::string>& words) {
  std::size_t at = 0;
  if (!words.empty() && std::filesystem::path(words[0]).filename() == "env") {
    // Its options and the variables it sets come before the program.
    at = 1;
    while (at < words.size() && (words[at].find('=') != std::string::npos || words[at].starts_with('-'))) ++at;
  }
  if (at == words.size()) return std::nullopt;
  const std::string& program = words[at];
  constexpr std::string_view snapBin = "/snap/bin/";
  if (program.starts_with(snapBin)) {
    return BrowserSandbox{.kind = BrowserSandbox::Kind::snap, .name = snapOfCommand(program.substr(snapBin.size()))};
  }
  const std::string runner = std::filesystem::path(program).filename().string();
  if ((runner != "snap" && runner != "flatpak") || at + 1 == words.size() || words[at + 1] != "run")
    return std::nullopt;
  // The first word after run's options names what it runs.
  const auto named = std::find_if(words.begin() + static_cast<std::ptrdiff_t>(at) + 2, words.end(),
                                  [](const std::string& word) { return !word.starts_with('-'); });
  if (named == words.end()) return std::nullopt;
  if (runner == "snap") return BrowserSandbox{.kind = BrowserSandbox::Kind::snap, .name = snapOfCommand(*named)};
  return BrowserSandbox{.kind = BrowserSandbox::Kind::flatpak, .name = *named};
}

// Snap instance names and flatpak ids are made of these; anything else (a
// "/", a name of only dots) could lead the data folder elsewhere.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
         });
}

// The entry file of an installed application's desktop id: in
// applications/ of the first data folder that has it, under the id as it is
// or with its first "-" as a vendor folder ("kde-konsole.desktop" in
// kde/konsole.desktop).
std::optional<std::filesystem::path> installedEntry(std::string_view id) {
  if (!id.ends_with(".desktop") || id.find('/') != std::string_view::npos) return std::nullopt;
  std::string vendored(id);
  if (const std::size_t dash = vendored.find('-'); dash != std::string::npos) vendored[dash] = '/';
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) {
    for (const std::filesystem::path& file : {folder / "applications" / id, folder / "applications" / vendored}) {
      std::error_code error;
      if (std::filesystem::is_regular_file(file, error)) return file;
    }
  }
  return std::nullopt;
}

// The first installed application that a list file names for the type.
std::optional<std::filesystem::path> firstInstalled(const std::filesystem::path& list, std::string_view group,
                                                    std::string_view mimeType) {
  const std::optional<std::string> ids =
      valueOf(DesktopFile::group(DesktopFile::read(list).value_or(""), group), mimeType);
  if (!ids) return std::nullopt;
  for (const std::string_view id : items(*ids, ';'))
    if (std::optional<std::filesystem::path> entry = installedEntry(id)) return entry;
  return std::nullopt;
}

// The entry of the desktop's default application for a type, as xdg-open
// and the desktops' own openers find it: the first installed one a
// mimeapps.list chooses, the user's lists before the system's and a
// desktop's own list before the shared one; else what the data folders'
// legacy defaults and caches of installed applications put first.
std::optional<std::filesystem::path> defaultEntry(std::string_view mimeType) {
  std::vector<std::filesystem::path> listFolders = XdgPaths::configFolders();
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) listFolders.push_back(folder / "applications");
  std::vector<std::string> listNames;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  for (const std::string_view desktop : items(desktops ? desktops : "", ':'))
    listNames.push_back(AsciiCase::lower(desktop) + "-mimeapps.list");
  listNames.emplace_back("mimeapps.list");
  for (const std::filesystem::path& folder : listFolders) {
    for (const std::string& name : listNames)
      if (auto entry = firstInstalled(folder / name, "Default Applications", mimeType)) return entry;
  }
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) {
    if (auto entry = firstInstalled(folder / "applications/defaults.list", "Default Applications", mimeType))
      return entry;
    if (auto entry = firstInstalled(folder / "applications/mimeinfo.cache", "MIME Cache", mimeType)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BrowserSandbox> BrowserSandbox::ofEntry(std::string_view text) {
  const std::optional<DesktopFile::Keys> keys = DesktopFile::entry(text);
  std::optional<BrowserSandbox> sandbox;
  if (auto snap = valueOf(keys, "X-SnapInstanceName")) {
    sandbox = BrowserSandbox{.kind = Kind::snap, .name = std::move(*snap)};
  } else if (auto flatpak = valueOf(keys, "X-Flatpak")) {
    sandbox = BrowserSandbox{.kind = Kind::flatpak, .name = std::move(*flatpak)};
  } else if (const auto exec = valueOf(keys, "Exec")) {
    sandbox = ofCommand(execWords(*exec));
  }
  if (!sandbox || !isPlainName(sandbox->name)) return std::nullopt;
  return sandbox;
}

std::optional<BrowserSandbox> BrowserSandbox::ofPageHandler() {
  const std::optional<std::filesystem::path> entry = defaultEntry("text/html");
  if (!entry) return std::nullopt;
  const std::optional<std::string> text = DesktopFile::read(*entry);
  return text ? ofEntry(*text) : std::nullopt;
}

std::filesystem::path BrowserSandbox::dataFolder() const {
  // A snap may write only to its "common" and revision folders, and reads
  // the rest of ~/snap/<name>; a flatpak's whole ~/.var/app/<id> is its own.
  const std::filesystem::path home = XdgPaths::home();
  return kind == Kind::snap ? home / "snap" / name / "common" : home / ".var" / "app" / name;
}

}  // namespace halvora
