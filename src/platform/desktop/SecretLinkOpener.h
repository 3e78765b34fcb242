#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop/SandboxedBrowser.h"
#include "platform/dispatch/Executor.h"
#include "platform/process/ChildProcess.h"

namespace halvora {

// Opens addresses that carry a secret (the dashboard's signed-in link) with
// the secret on no command line: each address goes into a ForwardingPage and
// only the page's path is handed on. Where the page goes and which program
// reads it are one decision, so no other program can read it: when the
// desktop's default browser runs in a sandbox, the page goes into a folder of
// the runtime folder's name in the sandbox's own data and that browser is
// started on it with its own command, never the desktop's opener (which may
// choose another program); otherwise the page stays in the runtime folder and
// the desktop's opener is handed it. A page is removed through its folder's
// descriptor once the browser has had time to read it, or when this object
// goes (at quit), whichever comes first; pages a killed run left in the
// runtime folder or any sandbox's are removed at the start. The look-up, the
// writing and the starting run on the work executor, in order; the rest on
// the main thread, where this object lives.
class SecretLinkOpener {
 public:
  // Opens the page at this path in the desktop's browser; false when it
  // could not. On the main thread.
  using Opener = std::function<bool(const std::filesystem::path& page)>;
  // The default browser when it is confined; nothing otherwise.
  using BrowserLookup = std::function<std::optional<SandboxedBrowser>()>;
  // Starts a program without waiting for it; false when it could not.
  using Starter = std::function<bool(const std::vector<std::string>& argv)>;
  // Whether the page was opened; when it was not because the page could not
  // be written, `failure` says why (else it is empty: the opener refused or
  // the browser did not start, and the page is gone).
  using Done = std::function<void(bool opened, std::error_code failure)>;

  struct Dependencies {
    Executor& main;
    Executor& work;  // serial, so the start's clean-up comes before any page
    std::filesystem::path folder;  // the pages' folder in the runtime folder
    Opener opener;
    BrowserLookup browser = SandboxedBrowser::forPages;
    Starter start = ChildProcess::start;
  };

  // Long enough for a browser that is still starting to read the page.
  static constexpr std::chrono::seconds pageLifetime{60};

  explicit SecretLinkOpener(Dependencies dependencies);
  ~SecretLinkOpener();
  SecretLinkOpener(const SecretLinkOpener&) = delete;
  SecretLinkOpener& operator=(const SecretLinkOpener&) = delete;

  // Returns at once; `done` runs on the main thread with the outcome, unless
  // this object is gone by then.
  void open(std::string address, Done done);

 private:
  struct Config;
  struct Pages;

  const std::shared_ptr<const Config> config_;
  std::shared_ptr<Pages> pages_;
};

}  // namespace halvora
