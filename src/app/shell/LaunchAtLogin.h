#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/autostart/XdgAutostart.h"

namespace halvora {

// The agent as a program the desktop starts at login, through its
// autostart entry. Each call logs exactly one line. Stateless; callable
// from any thread.
class LaunchAtLogin {
 public:
  struct Target {
    XdgAutostart entry{XdgAutostart::defaultEntryFile()};
    std::filesystem::path executable;
    // The application's identifier; nothing for a program that is not an
    // installed bundle.
    std::optional<std::string> bundleIdentifier = "com.halvora.app";
  };

  // This process's executable under the user's autostart folder.
  static Target current();
  // `executable` under the user's autostart folder, with the identifier
  // only when it belongs to an installed bundle.
  static Target forExecutable(const std::filesystem::path& executable);

  // True when the entry is, after the call, as wanted: already so (nothing
  // written), or changed. False when the change failed, or without an
  // identifier.
  static bool setEnabled(bool enabled, const Target& target = current());
  static bool isEnabled(const Target& target = current());
  // Whether the program can be registered at all: only an installed bundle
  // can, so the settings offer the choice only then.
  static bool isAvailable(const Target& target = current());
};

}  // namespace halvora
