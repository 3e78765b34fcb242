#pragma once

#include <filesystem>
#include <optional>

#include "core/watchdog/Relauncher.h"

namespace halvora {

// Relaunches through /bin/sh, which waits two seconds (this process is gone
// by then) and then runs the executable. The executable's path reaches the
// shell as a positional parameter, never as part of the script, so no
// character of it is interpreted. The shell runs in a session of its own,
// so it outlives this process and its terminal.
class ShellRelauncher final : public Relauncher {
 public:
  // `executable`: what to start again; none: nothing is relaunched.
  explicit ShellRelauncher(std::optional<std::filesystem::path> executable);

  // Starts the shell (a failure to start it is ignored) and ends the process
  // at once with status 70: no exit handlers, no static destructors, while
  // other threads, the wedged main thread among them, are still running.
  [[noreturn]] void relaunchAndExit() override;

 private:
  const std::optional<std::filesystem::path> executable_;
};

}  // namespace halvora
