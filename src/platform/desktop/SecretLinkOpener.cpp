#include "platform/desktop/SecretLinkOpener.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/desktop/ForwardingPage.h"
#include "platform/fs/PrivateFolder.h"

namespace halvora {
namespace {

// Pages of a run that ended without its quit (killed, crashed) still hold
// their secret. The folder holds nothing else (unlinkat leaves folders). It is
// reached through a descriptor that no link at its name leads away from:
// following one would empty whatever folder it names.
void removeLeftovers(const std::filesystem::path& folder) {
  PrivateFolder::tighten(folder);  // as an earlier version made it
  const int fd = ForwardingPage::openPrivateFolder(folder);
  if (fd < 0) return;  // missing, or no folder a page is ever written to
  DIR* const entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace

SecretLinkOpener::SecretLinkOpener(Executor& main, std::filesystem::path folder, Opener opener,
                                   SandboxLookup sandbox)
    : main_(main), folder_(std::move(folder)), opener_(std::move(opener)), sandbox_(std::move(sandbox)) {
  removeLeftovers(folder_);
  cleared_.insert(folder_);
}

SecretLinkOpener::~SecretLinkOpener() {
  for (const auto& [page, removal] : pages_) {
    removal.cancel();
    ::unlink(page.c_str());
  }
}

bool SecretLinkOpener::open(std::string_view address, std::error_code* failure) {
  const std::optional<BrowserSandbox> sandbox = sandbox_();
  const std::filesystem::path folder = sandbox ? sandbox->dataFolder() / folder_.filename() : folder_;
  if (cleared_.insert(folder).second) removeLeftovers(folder);
  const std::optional<std::filesystem::path> page = ForwardingPage::write(folder, address, failure);
  if (!page) return false;
  if (!opener_(*page)) {
    ::unlink(page->c_str());
    return false;
  }
  const std::filesystem::path path = *page;
  pages_[path] = main_.asyncAfter(pageLifetime, [this, path] { remove(path); });
  return true;
}

void SecretLinkOpener::remove(const std::filesystem::path& page) {
  ::unlink(page.c_str());
  pages_.erase(page);
}

}  // namespace halvora
