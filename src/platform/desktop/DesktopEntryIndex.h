#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/FolderWatch.h"

namespace halvora {

// The installed applications as the desktop's menus know them: the Desktop
// Entry files of every data folder's applications/ (subfolders included),
// read at the first question and again only after a change in those
// folders. An entry's id is its path below applications/ with "/" as "-"
// and without ".desktop"; an id in an earlier folder masks the same id
// further on (a hidden entry masks it and is no application). For one
// thread.
class DesktopEntryIndex {
 public:
  struct Application {
    std::string id;    // "firefox-esr", "org.gnome.Terminal"
    std::string name;  // the localised Name
    friend bool operator==(const Application&, const Application&) = default;
  };

  // `dataFolders` best first; Name is read in the first of `localeKeys`
  // that the entry has (see DesktopLocale::keysFor).
  DesktopEntryIndex(std::vector<std::filesystem::path> dataFolders, std::vector<std::string> localeKeys);
  ~DesktopEntryIndex();
  DesktopEntryIndex(const DesktopEntryIndex&) = delete;
  DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

  // $XDG_DATA_HOME, then each folder of $XDG_DATA_DIRS (by default
  // /usr/local/share and /usr/share), in the user's messages locale.
  static std::unique_ptr<DesktopEntryIndex> forUser();

  // The application whose windows carry this WM_CLASS: an entry whose
  // StartupWMClass is the class, else the instance; else one whose id is the
  // class, else the instance; compared ignoring ASCII case. Nothing when no
  // entry fits or both names are empty.
  std::optional<Application> find(std::string_view windowClass, std::string_view instance);

 private:
  void rescan();
  void scanFolder(const std::filesystem::path& applications);

  const std::vector<std::filesystem::path> dataFolders_;
  const std::vector<std::string> localeKeys_;
  std::unique_ptr<FolderWatch> watch_;  // absent until the first read
  std::map<std::string, std::optional<Application>> byId_;  // absent: hidden
  std::map<std::string, std::string> idByWmClass_;           // lower-cased class -> id
  std::map<std::string, std::string> idByLowerId_;           // lower-cased id -> id
};

}  // namespace halvora
