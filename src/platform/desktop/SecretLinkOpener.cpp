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

SecretLinkOpener::SecretLinkOpener(Executor& main, std::filesystem::path folder, Opener opener)
    : main_(main), folder_(std::move(folder)), opener_(std::move(opener)) {
  removeLeftovers(folder_);
}

SecretLinkOpener::~SecretLinkOpener() {
  for (const auto& [page, removal] : pages_) {
    removal.cancel();
    ::unlink(page.c_str());
  }
}

bool SecretLinkOpener::open(std::string_view address, std::error_code* failure) {
  const std::optional<std::filesystem::path> page = ForwardingPage::write(folder_, address, failure);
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
