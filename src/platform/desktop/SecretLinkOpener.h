#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/desktop/BrowserSandbox.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TimerHandle.h"

namespace halvora {

// Opens addresses that carry a secret (the dashboard's signed-in link) with
// the secret on no command line: each address goes into a ForwardingPage in
// `folder`, the desktop's opener is handed only the page's path, and the page
// is removed once the browser has had time to read it, or when this object
// goes (at quit), whichever comes first. A browser confined by a sandbox
// cannot read `folder`: its page goes into a folder of the same name in the
// sandbox's own data instead. These folders are the opener's alone. Main
// thread only.
class SecretLinkOpener {
 public:
  // Opens the page at this path in the desktop's browser; false when it
  // could not.
  using Opener = std::function<bool(const std::filesystem::path& page)>;
  // The sandbox of the browser the opener hands pages to; nothing when it
  // runs unconfined.
  using SandboxLookup = std::function<std::optional<BrowserSandbox>()>;
  // Long enough for a browser that is still starting to read the page.
  static constexpr std::chrono::seconds pageLifetime{60};

  // Removes the pages an earlier run left in `folder`, and those in a
  // sandbox's folder when it is first used. The browser's sandbox is looked
  // up at each page.
  SecretLinkOpener(Executor& main, std::filesystem::path folder, Opener opener,
                   SandboxLookup sandbox = BrowserSandbox::ofPageHandler);
  ~SecretLinkOpener();
  SecretLinkOpener(const SecretLinkOpener&) = delete;
  SecretLinkOpener& operator=(const SecretLinkOpener&) = delete;

  // False, opening nothing, when the page could not be written (`failure`,
  // when given, says why) or the opener refused it (the page is then
  // removed at once).
  bool open(std::string_view address, std::error_code* failure = nullptr);

 private:
  void remove(const std::filesystem::path& page);

  Executor& main_;
  const std::filesystem::path folder_;
  const Opener opener_;
  const SandboxLookup sandbox_;
  // The folders whose leftovers are gone.
  std::set<std::filesystem::path> cleared_;
  // Every page still on disk, with the timer that removes it.
  std::map<std::filesystem::path, TimerHandle> pages_;
};

}  // namespace halvora
