#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/BackgroundProgram.h"

namespace halvora::test {

// The desktop's accessibility bus for one test, as at-spi2-core starts it:
// at-spi-bus-launcher on the test's session bus and X display, with its
// sockets under `runtime`, the accessibility switch (org.a11y.Status
// IsEnabled) set as `enabled` says.
class AtspiBusLauncher {
 public:
  AtspiBusLauncher(const std::string& sessionBus, const std::string& display, const std::filesystem::path& runtime,
                   bool enabled);

  // Whether the launcher owns its name on the session bus and the switch
  // reads as asked (waits up to 20 s).
  bool ready() const { return ready_; }

 private:
  std::optional<BackgroundProgram> launcher_;
  bool ready_ = false;
};

}  // namespace halvora::test
