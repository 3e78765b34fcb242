#include "platform/desktop/SecretLinkOpener.h"

#include <utility>

#include "platform/desktop/ForwardingPage.h"
#include "platform/desktop/PageFolder.h"
#include "platform/dispatch/TimerHandle.h"
#include "platform/fs/XdgPaths.h"

namespace halvora {

struct SecretLinkOpener::Config {
  Executor& main;
  Executor& work;
  std::filesystem::path folder;
  Opener opener;
  BrowserLookup browser;
  Starter start;
};

// The pages on disk, each with the timer that removes it. Main thread only.
struct SecretLinkOpener::Pages {
  struct Held {
    std::shared_ptr<const ForwardingPage> page;
    TimerHandle removal;
  };
  std::map<std::uint64_t, Held> held;
  std::uint64_t next = 0;
};

namespace {

// The pages' folder in the runtime folder, or in a sandbox's data: below the
// home folder, so no link on the way from there is followed.
std::optional<PageFolder> pageFolder(const std::filesystem::path& runtime, const BrowserSandbox* sandbox,
                                     bool create, std::error_code* failure) {
  if (!sandbox) return PageFolder::open(runtime.parent_path(), runtime.filename(), create, failure);
  const std::filesystem::path home = XdgPaths::home();
  return PageFolder::open(home, sandbox->dataFolder().lexically_relative(home) / runtime.filename(), create, failure);
}

void removeLeftovers(const std::filesystem::path& runtime) {
  if (auto folder = pageFolder(runtime, nullptr, false, nullptr)) folder->removeFiles();
  for (const BrowserSandbox& sandbox : BrowserSandbox::withDataInHome())
    if (auto folder = pageFolder(runtime, &sandbox, false, nullptr)) folder->removeFiles();
}

}  // namespace

SecretLinkOpener::SecretLinkOpener(Dependencies dependencies)
    : config_(std::make_shared<const Config>(Config{.main = dependencies.main,
                                                    .work = dependencies.work,
                                                    .folder = std::move(dependencies.folder),
                                                    .opener = std::move(dependencies.opener),
                                                    .browser = std::move(dependencies.browser),
                                                    .start = std::move(dependencies.start)})),
      pages_(std::make_shared<Pages>()) {
  config_->work.async([folder = config_->folder] { removeLeftovers(folder); });
}

SecretLinkOpener::~SecretLinkOpener() {
  for (const auto& [id, held] : pages_->held) held.removal.cancel();
  pages_.reset();  // removes the pages
}

void SecretLinkOpener::open(std::string address, Done done) {
  const std::weak_ptr<Pages> alive = pages_;
  config_->work.async([config = config_, alive, address = std::move(address), done = std::move(done)] {
    if (alive.expired()) return;
    std::error_code failure;
    const std::optional<SandboxedBrowser> browser = config->browser();
    std::optional<PageFolder> folder = pageFolder(config->folder, browser ? &browser->sandbox : nullptr, true, &failure);
    std::shared_ptr<ForwardingPage> page;
    if (folder) page = ForwardingPage::write(std::move(*folder), address, &failure);
    // A confined browser is started here, on the page in its own folder.
    const bool started = page && browser && config->start(browser->argv(page->path()));
    config->main.async([config, alive, page = std::move(page), confined = browser.has_value(), started, failure,
                        done]() mutable {
      const std::shared_ptr<Pages> pages = alive.lock();
      if (!pages) return;
      const bool opened = page && (confined ? started : config->opener(page->path()));
      if (opened) {
        const std::uint64_t id = pages->next++;
        const TimerHandle removal = config->main.asyncAfter(pageLifetime, [alive, id] {
          if (const std::shared_ptr<Pages> still = alive.lock()) still->held.erase(id);
        });
        pages->held.emplace(id, Pages::Held{.page = page, .removal = removal});
      }
      page.reset();  // one not opened goes at once
      done(opened, failure);
    });
  });
}

}  // namespace halvora
