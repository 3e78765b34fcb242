#include "platform/desktop/BrowserSandbox.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "platform/desktop/DesktopFile.h"
#include "platform/fs/XdgPaths.h"

namespace halvora {
namespace {

// "<snap>" or "<snap>.<app>", as /snap/bin and "snap run" name a command.
std::string snapOfCommand(std::string_view command) { return std::string(command.substr(0, command.find('.'))); }

// Snap instance names and flatpak ids are made of these; anything else (a
// "/", a name of only dots) could lead the data folder elsewhere.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
         });
}

std::optional<BrowserSandbox> plain(BrowserSandbox sandbox) {
  if (!isPlainName(sandbox.name)) return std::nullopt;
  return sandbox;
}

// The options a runner's "run" takes before the name of what it runs, as far
// as this reading knows them: those whose value may come as the next word,
// and those that take none. A word "--option=value" is whole whatever the
// option.
struct RunOptions {
  std::span<const std::string_view> withValue;
  std::span<const std::string_view> withoutValue;
};

constexpr std::string_view flatpakWithValue[] = {"--arch", "--branch", "--command", "--cwd", "--runtime",
                                                 "--installation", "--runtime-version"};
constexpr std::string_view flatpakWithoutValue[] = {
    "--user", "--system", "--devel", "-d", "--sandbox", "--file-forwarding", "--die-with-parent",
    "--a11y-bus", "--no-a11y-bus", "--session-bus", "--no-session-bus", "--log-a11y-bus", "--log-session-bus",
    "--log-system-bus", "--no-documents-portal", "--parent-expose-pids", "--parent-share-pids", "--verbose", "-v"};
constexpr RunOptions flatpakRun{.withValue = flatpakWithValue, .withoutValue = flatpakWithoutValue};
constexpr std::string_view snapWithValue[] = {"--command", "--hook", "-r", "--timer"};
constexpr std::string_view snapWithoutValue[] = {"--shell", "--strace", "--gdb", "--experimental-gdbserver",
                                                 "--trace-exec", "--debug-log"};
constexpr RunOptions snapRun{.withValue = snapWithValue, .withoutValue = snapWithoutValue};

// The word naming what "run" runs, the first after its options, which start
// at `at`. Nothing when an option is not one the runner is known to take:
// whether the next word is its value or the name would be a guess, and the
// runner may start another application than the guess.
std::optional<std::string> runName(const std::vector<std::string>& words, std::size_t at, const RunOptions& options) {
  const auto among = [](std::string_view word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  while (at < words.size() && words[at].starts_with('-')) {
    const std::string& option = words[at];
    const bool whole = option.starts_with("--") && option.find('=') != std::string::npos;
    if (among(option, options.withValue)) at += 2;
    else if (whole || among(option, options.withoutValue)) ++at;
    else return std::nullopt;
  }
  if (at >= words.size()) return std::nullopt;
  return words[at];
}

}  // namespace

std::optional<BrowserSandbox> BrowserSandbox::ofCommand(const std::vector<std::string>& words) {
  std::size_t at = 0;
  if (!words.empty() && std::filesystem::path(words[0]).filename() == "env") {
    // The variables it sets come before the program; an option of its own
    // may take the next word, so the program is not sure.
    at = 1;
    while (at < words.size() && words[at].find('=') != std::string::npos && !words[at].starts_with('-')) ++at;
  }
  if (at == words.size() || words[at].starts_with('-')) return std::nullopt;
  const std::string& program = words[at];
  constexpr std::string_view snapBin = "/snap/bin/";
  if (program.starts_with(snapBin)) return plain({.kind = Kind::snap, .name = snapOfCommand(program.substr(snapBin.size()))});
  const std::string runner = std::filesystem::path(program).filename().string();
  if ((runner != "snap" && runner != "flatpak") || at + 1 == words.size() || words[at + 1] != "run")
    return std::nullopt;
  const bool snap = runner == "snap";
  const std::optional<std::string> named = runName(words, at + 2, snap ? snapRun : flatpakRun);
  if (!named) return std::nullopt;
  if (snap) return plain({.kind = Kind::snap, .name = snapOfCommand(*named)});
  return plain({.kind = Kind::flatpak, .name = *named});
}

std::optional<BrowserSandbox> BrowserSandbox::ofEntry(std::string_view text) {
  const std::optional<DesktopFile::Keys> keys = DesktopFile::entry(text);
  if (!keys) return std::nullopt;
  if (const auto snap = keys->find("X-SnapInstanceName"); snap != keys->end())
    return plain({.kind = Kind::snap, .name = snap->second});
  if (const auto flatpak = keys->find("X-Flatpak"); flatpak != keys->end())
    return plain({.kind = Kind::flatpak, .name = flatpak->second});
  if (const auto exec = keys->find("Exec"); exec != keys->end()) return ofCommand(DesktopFile::execWords(exec->second));
  return std::nullopt;
}

std::vector<BrowserSandbox> BrowserSandbox::withDataInHome() {
  std::vector<BrowserSandbox> found;
  const std::filesystem::path home = XdgPaths::home();
  for (const auto& [kind, folder] : {std::pair{Kind::snap, home / "snap"}, std::pair{Kind::flatpak, home / ".var/app"}}) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (auto sandbox = plain({.kind = kind, .name = it->path().filename().string()})) found.push_back(*sandbox);
    }
  }
  return found;
}

std::filesystem::path BrowserSandbox::dataFolder() const {
  // A snap may write only to its "common" and revision folders, and reads
  // the rest of ~/snap/<name>; a flatpak's whole ~/.var/app/<id> is its own.
  const std::filesystem::path home = XdgPaths::home();
  return kind == Kind::snap ? home / "snap" / name / "common" : home / ".var" / "app" / name;
}

}  // namespace halvora
