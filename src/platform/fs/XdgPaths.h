#pragma once

#include <filesystem>
#include <vector>

// The per-user base folders of the XDG base directory rules, read from the
// environment on every call so tests can point them at temporary folders.
// A relative or empty variable counts as unset. $HOME unset or empty falls
// back to the home folder in the password database.
namespace halvora::XdgPaths {

// $HOME, else the password database's home folder.
std::filesystem::path home();
// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::filesystem::path configHome();
// $XDG_CACHE_HOME when set to an absolute path, else $HOME/.cache.
std::filesystem::path cacheHome();
// dataHome(), then each absolute folder of $XDG_DATA_DIRS (by default
// /usr/local/share and /usr/share), each once, most important first.
std::vector<std::filesystem::path> dataFolders();
// configHome(), then each absolute folder of $XDG_CONFIG_DIRS (by default
// /etc/xdg), each once, most important first.
std::vector<std::filesystem::path> configFolders();

}  // namespace halvora::XdgPaths
