#include "platform/desktop/SecretLinkOpener.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/desktop/ForwardingPage.h"

namespace halvora {

SecretLinkOpener::SecretLinkOpener(Executor& main, std::filesystem::path folder, Opener opener)
    : main_(main), folder_(std::move(folder)), opener_(std::move(opener)) {
  // Pages of a run that ended without its quit (killed, crashed) still hold
  // their secret. The folder holds nothing else (unlink leaves folders).
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) ::unlink(entry.path().c_str());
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
