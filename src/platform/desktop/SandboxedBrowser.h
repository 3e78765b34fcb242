#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/BrowserSandbox.h"
#include "platform/process/ProgramSearch.h"

namespace halvora {

// A web browser confined by a sandbox, with the command that starts it in
// that sandbox on a page: a page it is to read goes into its sandbox's data
// folder, and this command, not the desktop's opener (which may choose
// another program), is started on it.
struct SandboxedBrowser {
  BrowserSandbox sandbox;
  // argv[0] an absolute path; field codes ("%u", "%f") where the page goes.
  std::vector<std::string> command;

  // The browser a desktop entry's text starts, when it is confined (see
  // BrowserSandbox::ofEntry): its Exec when that starts the program in the
  // same sandbox and takes a file or URL; else the sandbox's runner,
  // "flatpak run <id>" or "snap run <name>", with the page's path. The
  // program is looked up in `programs`. Nothing for an unconfined entry, or
  // when the program is not found.
  static std::optional<SandboxedBrowser> ofEntry(std::string_view text,
                                                 const ProgramSearch& programs = ProgramSearch::ofPath());

  // The desktop's default for web pages (text/html, see
  // DefaultApplication::entryFile) when it is confined; nothing otherwise.
  static std::optional<SandboxedBrowser> forPages();

  // The command for `page`, an absolute path, as the Desktop Entry rules
  // expand it: %f and %F the path, %u and %U its file:// URL (see
  // PercentEncoding::encodePath), %% a "%", every other field code dropped
  // (a word of nothing else with it).
  std::vector<std::string> argv(const std::filesystem::path& page) const;

  friend bool operator==(const SandboxedBrowser&, const SandboxedBrowser&) = default;
};

}  // namespace halvora
