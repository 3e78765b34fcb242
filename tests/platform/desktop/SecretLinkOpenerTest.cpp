#include "platform/desktop/SecretLinkOpener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Syscalls.h"
#include "support/FakeClock.h"
#include "support/FileTree.h"
#include "support/ForwardingPageDecoder.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Kind = BrowserSandbox::Kind;

struct Outcome {
  bool opened = false;
  std::error_code failure;
};

class SecretLinkOpenerTest : public ::testing::Test {
 protected:
  SecretLinkOpenerTest() {
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::create_directories(home);
  }

  std::unique_ptr<SecretLinkOpener> make() {
    return std::make_unique<SecretLinkOpener>(SecretLinkOpener::Dependencies{
        .main = executor,
        .work = executor,
        .folder = folder,
        .opener =
            [this](const std::filesystem::path& page) {
              opened.push_back(page);
              targets.push_back(test::decodeForwardingPage(test::fileContents(page)).script);
              return openerWorks;
            },
        .browser = [this] { return browser; },
        .start =
            [this](const std::vector<std::string>& argv) {
              started.push_back(argv);
              targets.push_back(test::decodeForwardingPage(test::fileContents(argv.back())).script);
              return startWorks;
            }});
  }

  // Opens the address and lets the work and the main thread's part run.
  Outcome open(SecretLinkOpener& links, const std::string& address) {
    std::optional<Outcome> outcome;
    links.open(address, [&outcome](bool opened, std::error_code failure) { outcome = Outcome{opened, failure}; });
    executor.runUntilIdle();
    EXPECT_TRUE(outcome) << "the outcome came back";
    return outcome.value_or(Outcome{});
  }

  SandboxedBrowser confined(Kind kind, const std::string& name) {
    return {.sandbox = {kind, name}, .command = {"/usr/bin/" + name, "--new-tab", "%f"}};
  }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  test::TempDir root;
  const std::filesystem::path folder = root / "runtime" / "links";
  const std::filesystem::path home = root / "home";
  test::ScopedEnv homeVariable{"HOME", home.string()};
  std::optional<SandboxedBrowser> browser;  // the default browser, when confined
  bool openerWorks = true;
  bool startWorks = true;
  std::vector<std::filesystem::path> opened;     // by the desktop's opener
  std::vector<std::vector<std::string>> started;  // confined browsers' commands
  std::vector<std::string> targets;              // where each page forwards
};

TEST_F(SecretLinkOpenerTest, TheOpenerGetsOnlyThePageWhichIsGoneAfterAMinute) {
  const auto links = make();
  const std::string address = "https://app.example.com/auth?request=Zm9vYmFy";
  EXPECT_TRUE(open(*links, address).opened);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].parent_path(), folder);
  EXPECT_EQ(test::modeOf(folder), 0700u);
  EXPECT_EQ(test::modeOf(opened[0]), 0600u);
  EXPECT_EQ(targets, std::vector<std::string>{address});
  executor.advance(SecretLinkOpener::pageLifetime - 1s);
  EXPECT_TRUE(std::filesystem::exists(opened[0])) << "a browser still starting may need it";
  executor.advance(1s);
  EXPECT_FALSE(std::filesystem::exists(opened[0]));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(SecretLinkOpenerTest, PagesStillThereGoWithTheOpenerAndARefusedOneAtOnce) {
  auto links = make();
  EXPECT_TRUE(open(*links, "https://x.example/1").opened);
  executor.advance(30s);
  EXPECT_TRUE(open(*links, "https://x.example/2").opened);
  openerWorks = false;
  const Outcome refused = open(*links, "https://x.example/3");
  EXPECT_FALSE(refused.opened);
  EXPECT_FALSE(refused.failure) << "the page was written";
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(opened[2])) << "refused by the opener";
  EXPECT_TRUE(std::filesystem::exists(opened[0]));
  EXPECT_TRUE(std::filesystem::exists(opened[1]));
  // Asked for just before the quit: it never opens and leaves nothing.
  links->open("https://x.example/4", [](bool, std::error_code) { ADD_FAILURE() << "no outcome after the quit"; });
  links.reset();  // the quit
  executor.runUntilIdle();
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(executor.pendingCount(), 0u) << "no removal left to run on a gone opener";
}

TEST_F(SecretLinkOpenerTest, AConfinedBrowserIsStartedOnItsPageInItsSandboxsOwnData) {
  const auto links = make();
  struct Case {
    SandboxedBrowser browser;
    std::filesystem::path folder;
  };
  for (const Case& each : {
           Case{confined(Kind::snap, "firefox"), home / "snap/firefox/common/links"},
           Case{confined(Kind::flatpak, "org.mozilla.firefox"), home / ".var/app/org.mozilla.firefox/links"},
       }) {
    SCOPED_TRACE(each.folder);
    browser = each.browser;
    const std::string address = "https://app.example.com/auth?request=" + each.browser.sandbox.name;
    EXPECT_TRUE(open(*links, address).opened);
    ASSERT_FALSE(started.empty());
    const std::filesystem::path page = started.back().back();
    EXPECT_EQ(started.back(), each.browser.argv(page)) << "its own command, on the page";
    EXPECT_EQ(page.parent_path(), each.folder);
    EXPECT_EQ(test::modeOf(each.folder), 0700u);
    EXPECT_EQ(test::modeOf(page), 0600u);
    EXPECT_EQ(targets.back(), address);
  }
  EXPECT_TRUE(opened.empty()) << "never the desktop's opener";
  // One that does not start loses its page at once.
  startWorks = false;
  const Outcome failed = open(*links, "https://x.example/");
  EXPECT_FALSE(failed.opened);
  EXPECT_FALSE(std::filesystem::exists(started.back().back()));
  // Unconfined again: the runtime folder and the desktop's opener.
  browser.reset();
  EXPECT_TRUE(open(*links, "https://x.example/unconfined").opened);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].parent_path(), folder);
  executor.advance(SecretLinkOpener::pageLifetime);
  for (const auto& argv : started) EXPECT_FALSE(std::filesystem::exists(argv.back())) << argv.back();
  EXPECT_FALSE(std::filesystem::exists(opened[0]));
}

// The sandbox may swap its folder for a link to another between the check
// and the page's creation: the page is made through the checked folder's
// descriptor, so it lands where it was checked, whatever the name leads to
// now; and it is removed from there.
TEST_F(SecretLinkOpenerTest, ASandboxFolderSwappedForALinkAfterItsCheckNeverLeadsThePageElsewhere) {
  const std::filesystem::path checked = home / "snap/firefox/common/links";
  const std::filesystem::path moved = home / "snap/firefox/common/moved";
  const std::filesystem::path target = home / ".var/app/org.example.Other/links";
  std::filesystem::create_directories(target);
  ::chmod(target.c_str(), 0700);
  test::ScopedSyscalls calls;
  calls.table.openat = [&](int at, const char* name, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0 && !std::filesystem::exists(moved)) {
      std::filesystem::rename(checked, moved);
      std::filesystem::create_directory_symlink(target, checked);
    }
    return Syscalls::real().openat(at, name, flags, mode);
  };
  const auto links = make();
  browser = confined(Kind::snap, "firefox");
  EXPECT_TRUE(open(*links, "https://x.example/").opened);
  ASSERT_TRUE(std::filesystem::is_symlink(checked));
  EXPECT_TRUE(std::filesystem::is_empty(target));
  EXPECT_EQ(test::treeListing(moved).size(), 1u) << "the page is in the folder that was checked";
  executor.advance(SecretLinkOpener::pageLifetime);
  EXPECT_TRUE(std::filesystem::is_empty(moved));
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(SecretLinkOpenerTest, PagesLeftByAnEarlierRunInAnyOfItsFoldersAreRemovedAtTheStart) {
  const std::filesystem::path elsewhere = root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "notes.txt") << "the user's";
  const std::vector<std::filesystem::path> folders = {folder, home / "snap/firefox/common/links",
                                                      home / ".var/app/org.mozilla.firefox/links"};
  for (const std::filesystem::path& each : folders) {
    std::filesystem::create_directories(each);
    ::chmod(each.c_str(), 0700);
    std::ofstream(each / "link-a1B2c3.html") << "left by a killed run";
  }
  std::ofstream(home / "snap/firefox/common/notes.txt") << "the browser's";
  // A link at the name in another sandbox's data is not followed.
  std::filesystem::create_directories(home / ".var/app/org.example.Other");
  std::filesystem::create_directory_symlink(elsewhere, home / ".var/app/org.example.Other/links");
  const auto links = make();
  executor.runUntilIdle();
  for (const std::filesystem::path& each : folders) EXPECT_TRUE(std::filesystem::is_empty(each)) << each;
  EXPECT_TRUE(std::filesystem::exists(home / "snap/firefox/common/notes.txt"));
  EXPECT_EQ(test::treeListing(elsewhere), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(std::filesystem::exists(home / ".var/app/org.example.Other/links/link-a1B2c3.html"));
}

TEST_F(SecretLinkOpenerTest, APageThatCannotBeWrittenOpensNothingAndALinkAtTheFolderNameIsNeverFollowed) {
  const std::filesystem::path elsewhere = root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  std::ofstream(elsewhere / "notes.txt") << "the user's";
  std::ofstream(elsewhere / "link-a1B2c3.html") << "named like a page";
  std::filesystem::create_directory_symlink(elsewhere, folder);
  std::ofstream(root / "file") << "not a folder";
  struct Case {
    std::filesystem::path runtime;  // the runtime folder's pages folder
    std::function<void(Syscalls&)> fault;
  };
  const Case cases[] = {
      {folder, {}},
      {root / "file", {}},
      {root / "runtime/fine",
       [](Syscalls& table) { table.write = [](int, const void*, std::size_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.runtime);
    test::ScopedSyscalls calls;
    if (each.fault) each.fault(calls.table);
    auto links = std::make_unique<SecretLinkOpener>(SecretLinkOpener::Dependencies{
        .main = executor, .work = executor, .folder = each.runtime, .opener = [this](const std::filesystem::path& page) {
          opened.push_back(page);
          return true;
        },
        .browser = [] { return std::optional<SandboxedBrowser>(); }});
    const Outcome outcome = open(*links, "https://x.example/");
    EXPECT_FALSE(outcome.opened);
    EXPECT_TRUE(outcome.failure);
    EXPECT_TRUE(opened.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(root / "runtime/fine")) << "the page that failed is gone";
  EXPECT_EQ(test::treeListing(elsewhere), (std::vector<std::string>{"link-a1B2c3.html", "notes.txt"}));
}

}  // namespace
}  // namespace halvora
