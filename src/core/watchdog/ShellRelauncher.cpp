#include "core/watchdog/ShellRelauncher.h"

#include <unistd.h>

#include "platform/process/ChildProcess.h"

namespace halvora {

ShellRelauncher::ShellRelauncher(std::optional<std::filesystem::path> executable)
    : executable_(std::move(executable)) {}

void ShellRelauncher::relaunchAndExit() {
  if (executable_) {
    ChildProcess::startDetached({"/bin/sh", "-c", "sleep 2; exec \"$1\"", "sh", executable_->string()});
  }
  ::_exit(70);
}

}  // namespace halvora
