#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvora {

// The sandbox a confined desktop application runs in. A snap or a flatpak
// reads little of the user's files besides its own data folder, so a file it
// is to open must be put there.
struct BrowserSandbox {
  enum class Kind { snap, flatpak };

  Kind kind = Kind::snap;
  std::string name;  // the snap's instance name ("firefox"), the flatpak's id ("org.mozilla.firefox")

  // The sandbox of the application a desktop entry's text starts: its
  // X-SnapInstanceName or X-Flatpak key, else its Exec: a program in
  // /snap/bin, "snap run" or "flatpak run" (after "env" and its
  // assignments). Nothing for an entry that starts its program directly, and
  // for a name that is no plain folder name.
  static std::optional<BrowserSandbox> ofEntry(std::string_view text);

  // The sandbox of the application the desktop opens a local web page with:
  // its default for text/html, found as xdg-open finds it, through the
  // mimeapps.list files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the data
  // folders' applications/ ($XDG_CURRENT_DESKTOP's own first), else the
  // data folders' defaults.list and mimeinfo.cache. Reads files only: no
  // program is started. Nothing when it runs unconfined or none is found.
  static std::optional<BrowserSandbox> ofPageHandler();

  // The sandbox's own data in the home folder, which the application may
  // read whatever else it is denied: ~/snap/<name>/common, ~/.var/app/<id>.
  std::filesystem::path dataFolder() const;

  friend bool operator==(const BrowserSandbox&, const BrowserSandbox&) = default;
};

}  // namespace halvora
