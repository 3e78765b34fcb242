#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "support/BackgroundProgram.h"

namespace halvora::test {

// Debian's firefox-esr or chromium showing one address, with a fresh
// profile under `home` and nothing of the first-run screens, on the test's
// display and session bus (so on its accessibility bus too). Chromium
// builds its accessibility tree only with --force-renderer-accessibility.
class TestBrowser {
 public:
  enum class Kind { firefox, chromium };

  TestBrowser(Kind kind, const std::string& url, const std::string& display, const std::string& sessionBus,
              const std::filesystem::path& home);

  static std::string program(Kind kind);
  static const char* name(Kind kind) { return kind == Kind::firefox ? "firefox-esr" : "chromium"; }

  pid_t pid() const { return program_ ? program_->pid() : -1; }
  // The browser's window whose title begins with `title`, once shown (waits
  // up to 90 s); nothing when none came.
  std::optional<unsigned long> waitForWindow(const std::string& title) const;
  // Stops every process of the browser, so it answers nothing, and lets it
  // go on.
  void hang() const { program_->signalGroup(SIGSTOP); }
  void resume() const { program_->signalGroup(SIGCONT); }

 private:
  std::string display_;
  std::optional<BackgroundProgram> program_;
};

}  // namespace halvora::test
