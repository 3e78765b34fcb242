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
    // The application's identifier; nothing only in tests of the branch a
    // program without one takes.
    std::optional<std::string> bundleIdentifier = "com.halvora.app";
  };

  // This process's executable under the user's autostart folder.
  static Target current();

  // True when the entry is, after the call, as wanted: already so (nothing
  // written), or changed. False when the change failed, or without an
  // identifier.
  static bool setEnabled(bool enabled, const Target& target = current());
  static bool isEnabled(const Target& target = current());
};

}  // namespace halvora
