#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvora {

// The agent's entry in the desktop's autostart folder: a Desktop Entry file
// whose Exec line starts the given executable at login. The entry counts as
// enabled when the file exists and neither hides it (Hidden=true or 1) nor
// switches it off (X-GNOME-Autostart-enabled=false). Stateless; callable
// from any thread.
class XdgAutostart {
 public:
  explicit XdgAutostart(std::filesystem::path entryFile);

  // $XDG_CONFIG_HOME/autostart/com.halvora.app.desktop.
  static std::filesystem::path defaultEntryFile();

  const std::filesystem::path& entryFile() const { return entryFile_; }

  bool isEnabled() const;
  // Writes the entry (atomically, without forcing it to disk); the error's
  // description when that failed.
  std::optional<std::string> enable(const std::filesystem::path& executable) const;
  // Deletes the entry; an entry that is already gone is no error.
  std::optional<std::string> disable() const;

  // The entry's text for `executable`.
  static std::string entryText(const std::filesystem::path& executable);
  // The Exec value that starts `executable` with no arguments.
  static std::string execLine(const std::string& executable);
  // `argument` as one quoted argument of an Exec value, written as a
  // Desktop Entry string: reserved characters escaped inside the quotes,
  // '%' doubled (no field code), then the string escapes applied.
  static std::string execArgument(std::string_view argument);

 private:
  std::filesystem::path entryFile_;
};

}  // namespace halvora
