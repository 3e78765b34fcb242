#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// The sandbox a confined desktop application runs in. A snap or a flatpak
// reads little of the user's files besides its own data folder, so a file it
// is to open must be put there.
struct BrowserSandbox {
  enum class Kind { snap, flatpak };

  Kind kind = Kind::snap;
  std::string name;  // the snap's instance name ("firefox"), the flatpak's id ("org.mozilla.firefox")

  // The sandbox of the application a desktop entry's text starts: its
  // X-SnapInstanceName or X-Flatpak key, else its Exec (see ofCommand).
  // Nothing for an entry that starts its program directly, and for a name
  // that is no plain folder name.
  static std::optional<BrowserSandbox> ofEntry(std::string_view text);

  // The sandbox a command's words (an Exec's) start their program in: a
  // program in /snap/bin, "snap run" or "flatpak run" (after "env" and its
  // assignments). Nothing for any other command, for a name that is no
  // plain folder name, and where the reading is not sure: an option of env,
  // or one of run's it does not know, which might take the next word as its
  // value.
  static std::optional<BrowserSandbox> ofCommand(const std::vector<std::string>& words);

  // Every sandbox with a data folder in the home folder: each folder of
  // ~/snap and of ~/.var/app with a plain name.
  static std::vector<BrowserSandbox> withDataInHome();

  // The sandbox's own data in the home folder, which the application may
  // read whatever else it is denied: ~/snap/<name>/common, ~/.var/app/<id>.
  std::filesystem::path dataFolder() const;

  friend bool operator==(const BrowserSandbox&, const BrowserSandbox&) = default;
};

}  // namespace halvora
