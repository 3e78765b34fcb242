#include "platform/fs/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::XdgPaths {

// $HOME, or the password database's home folder when HOME is unset or empty
// (services started without a login environment).
std::filesystem::path home() {
  const char* value = std::getenv("HOME");
  if (value && *value) return value;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

namespace {

// The rule shared by every XDG variable: a relative or empty value is
// ignored as if unset.
std::filesystem::path fromEnvironment(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  return home() / fallbackBelowHome;
}

// `first`, then each absolute folder of the list variable (or of `fallback`
// when it is unset or empty) not named before; relative entries are ignored.
std::vector<std::filesystem::path> withListed(std::filesystem::path first, const char* variable,
                                              std::string_view fallback) {
  std::vector<std::filesystem::path> folders{std::move(first)};
  const char* value = std::getenv(variable);
  std::string_view list = value && *value ? value : fallback;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::filesystem::path folder(list.substr(0, colon));
    if (folder.is_absolute() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
  return folders;
}

}  // namespace

std::filesystem::path dataHome() { return fromEnvironment("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path configHome() { return fromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path cacheHome() { return fromEnvironment("XDG_CACHE_HOME", ".cache"); }

std::vector<std::filesystem::path> dataFolders() {
  return withListed(dataHome(), "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

std::vector<std::filesystem::path> configFolders() { return withListed(configHome(), "XDG_CONFIG_DIRS", "/etc/xdg"); }

}  // namespace halvora::XdgPaths
