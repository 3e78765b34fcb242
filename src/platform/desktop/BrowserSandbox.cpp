#include "platform/desktop/BrowserSandbox.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/fs/XdgPaths.h"
#include "platform/process/ChildProcess.h"

namespace halvora {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A key's value in the entry's own group, "[Desktop Entry]", which comes
// first; nothing when the group or the key is missing.
std::optional<std::string_view> entryValue(std::string_view text, std::string_view key) {
  bool inEntryGroup = false;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = trimmed(text.substr(from, end - from));
    from = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (inEntryGroup || line != "[Desktop Entry]") return std::nullopt;
      inEntryGroup = true;
    } else if (const std::size_t equals = line.find('='); inEntryGroup && equals != std::string_view::npos) {
      if (trimmed(line.substr(0, equals)) == key) return trimmed(line.substr(equals + 1));
    }
  }
  return std::nullopt;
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

// Where xdg-open looks for the entry of an id: applications/ of each data
// folder, under the id as it is and with its first "-" as a vendor folder.
std::vector<std::filesystem::path> entryFilesOf(const std::string& id) {
  if (id.starts_with('/')) return {id};  // some desktops name the entry's file
  if (id.find('/') != std::string::npos) return {};
  std::vector<std::filesystem::path> folders{XdgPaths::dataHome()};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t colon = std::min(list.find(':', from), list.size());
    if (colon > from && list[from] == '/') folders.emplace_back(list.substr(from, colon - from));
    from = colon + 1;
  }
  std::string vendored = id;
  if (const std::size_t dash = vendored.find('-'); dash != std::string::npos) vendored[dash] = '/';
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& folder : folders) {
    files.push_back(folder / "applications" / id);
    if (vendored != id) files.push_back(folder / "applications" / vendored);
  }
  return files;
}

}  // namespace

std::optional<BrowserSandbox> BrowserSandbox::ofEntry(std::string_view text) {
  std::optional<BrowserSandbox> sandbox;
  if (const auto snap = entryValue(text, "X-SnapInstanceName")) {
    sandbox = BrowserSandbox{.kind = Kind::snap, .name = std::string(*snap)};
  } else if (const auto flatpak = entryValue(text, "X-Flatpak")) {
    sandbox = BrowserSandbox{.kind = Kind::flatpak, .name = std::string(*flatpak)};
  } else if (const auto exec = entryValue(text, "Exec")) {
    sandbox = ofCommand(execWords(*exec));
  }
  if (!sandbox || !isPlainName(sandbox->name)) return std::nullopt;
  return sandbox;
}

std::optional<BrowserSandbox> BrowserSandbox::ofPageHandler() {
  const ChildProcess::Result query =
      ChildProcess::run({"/usr/bin/xdg-mime", "query", "default", "text/html"}, lookupTimeout);
  if (query.outcome != ChildProcess::Result::Outcome::exited || !WIFEXITED(query.waitStatus) ||
      WEXITSTATUS(query.waitStatus) != 0)
    return std::nullopt;
  const std::string id(trimmed(std::string_view(query.output).substr(0, query.output.find('\n'))));
  if (id.empty()) return std::nullopt;
  for (const std::filesystem::path& file : entryFilesOf(id)) {
    // Followed when a link (flatpak's exported entries are); a FIFO would
    // hold the reading up.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return ofEntry(text);
  }
  return std::nullopt;
}

std::filesystem::path BrowserSandbox::dataFolder() const {
  // A snap may write only to its "common" and revision folders, and reads
  // the rest of ~/snap/<name>; a flatpak's whole ~/.var/app/<id> is its own.
  const std::filesystem::path home = XdgPaths::home();
  return kind == Kind::snap ? home / "snap" / name / "common" : home / ".var" / "app" / name;
}

}  // namespace halvora
