#include "support/AtspiBusLauncher.h"

#include <chrono>
#include <thread>

#include "platform/process/ChildProcess.h"

namespace halvora::test {

using namespace std::chrono_literals;

AtspiBusLauncher::AtspiBusLauncher(const std::string& sessionBus, const std::string& display,
                                   const std::filesystem::path& runtime, bool enabled) {
  const std::vector<std::string> environment = {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus, "DISPLAY=" + display,
                                                "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string(),
                                                // No dconf: the switch is only what the flag says.
                                                "GSETTINGS_BACKEND=memory", "PATH=/usr/bin:/bin"};
  launcher_.emplace(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                             enabled ? "--a11y=1" : "--a11y=0"},
                    environment);
  const std::vector<std::string> ask = {"/usr/bin/env",
                                        "DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
                                        "/usr/bin/dbus-send",
                                        "--session",
                                        "--print-reply",
                                        "--dest=org.a11y.Bus",
                                        "/org/a11y/bus",
                                        "org.freedesktop.DBus.Properties.Get",
                                        "string:org.a11y.Status",
                                        "string:IsEnabled"};
  const std::string wanted = enabled ? "boolean true" : "boolean false";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ready_ && std::chrono::steady_clock::now() < deadline) {
    const ChildProcess::Result answer = ChildProcess::run(ask, 5s);
    ready_ = answer.outcome == ChildProcess::Result::Outcome::exited && answer.output.find(wanted) != std::string::npos;
    if (!ready_) std::this_thread::sleep_for(100ms);
  }
}

}  // namespace halvora::test
