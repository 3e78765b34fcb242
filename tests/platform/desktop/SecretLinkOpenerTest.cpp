#include "platform/desktop/SecretLinkOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/FileTree.h"
#include "support/ForwardingPageDecoder.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

class SecretLinkOpenerTest : public ::testing::Test {
 protected:
  std::unique_ptr<SecretLinkOpener> make() {
    return std::make_unique<SecretLinkOpener>(executor, folder, [this](const std::filesystem::path& page) {
      opened.push_back(page);
      targets.push_back(test::decodeForwardingPage(test::fileContents(page)).script);
      return openerWorks;
    }, [this] { return sandbox; });
  }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  test::TempDir root;
  const std::filesystem::path folder = root / "links";
  const std::filesystem::path home = root / "home";
  test::ScopedEnv homeVariable{"HOME", home.string()};
  std::optional<BrowserSandbox> sandbox;  // of the browser the opener hands pages to
  bool openerWorks = true;
  std::vector<std::filesystem::path> opened;
  std::vector<std::string> targets;
};

TEST_F(SecretLinkOpenerTest, TheOpenerGetsOnlyThePageWhichIsGoneAfterAMinute) {
  const auto links = make();
  const std::string address = "https://app.example.com/auth?request=Zm9vYmFy";
  ASSERT_TRUE(links->open(address));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].parent_path(), folder);
  EXPECT_EQ(targets, std::vector<std::string>{address});
  executor.advance(SecretLinkOpener::pageLifetime - 1s);
  EXPECT_TRUE(std::filesystem::exists(opened[0])) << "a browser still starting may need it";
  executor.advance(1s);
  EXPECT_FALSE(std::filesystem::exists(opened[0]));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(SecretLinkOpenerTest, PagesStillThereGoWithTheOpenerAndARefusedOneAtOnce) {
  auto links = make();
  ASSERT_TRUE(links->open("https://x.example/1"));
  executor.advance(30s);
  ASSERT_TRUE(links->open("https://x.example/2"));
  openerWorks = false;
  EXPECT_FALSE(links->open("https://x.example/3"));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(opened[2])) << "refused by the opener";
  EXPECT_TRUE(std::filesystem::exists(opened[0]));
  EXPECT_TRUE(std::filesystem::exists(opened[1]));
  links.reset();  // the quit
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(executor.pendingCount(), 0u) << "no removal left to run on a gone opener";
  executor.advance(1min);
}

TEST_F(SecretLinkOpenerTest, PagesLeftByAnEarlierRunAreRemovedAtTheStart) {
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "link-a1B2c3.html") << "left by a killed run";
  const auto links = make();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SecretLinkOpenerTest, AConfinedBrowserGetsItsPageInItsSandboxsOwnData) {
  const auto links = make();
  struct Case {
    BrowserSandbox sandbox;
    std::filesystem::path folder;
  };
  for (const Case& each : {
           Case{{BrowserSandbox::Kind::snap, "firefox"}, home / "snap/firefox/common/links"},
           Case{{BrowserSandbox::Kind::flatpak, "org.mozilla.firefox"}, home / ".var/app/org.mozilla.firefox/links"},
       }) {
    SCOPED_TRACE(each.folder);
    // A page a killed run left there goes before the first new one.
    std::filesystem::create_directories(each.folder);
    ::chmod(each.folder.c_str(), 0700);
    std::ofstream(each.folder / "link-a1B2c3.html") << "left by a killed run";
    sandbox = each.sandbox;
    const std::string address = "https://app.example.com/auth?request=" + each.sandbox.name;
    ASSERT_TRUE(links->open(address));
    ASSERT_TRUE(links->open(address));
    const std::filesystem::path page = opened.back();
    EXPECT_EQ(page.parent_path(), each.folder);
    EXPECT_EQ(test::modeOf(each.folder), 0700u);
    EXPECT_EQ(test::modeOf(page), 0600u);
    EXPECT_EQ(targets.back(), address);
    EXPECT_EQ(test::treeListing(each.folder).size(), 2u) << "the two new pages only";
  }
  sandbox.reset();
  ASSERT_TRUE(links->open("https://x.example/unconfined"));
  EXPECT_EQ(opened.back().parent_path(), folder);
  executor.advance(SecretLinkOpener::pageLifetime);
  for (const std::filesystem::path& page : opened) EXPECT_FALSE(std::filesystem::exists(page)) << page;
}

TEST_F(SecretLinkOpenerTest, ALinkAtTheFolderNameIsNeverFollowed) {
  const std::filesystem::path elsewhere = root / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  std::ofstream(elsewhere / "notes.txt") << "the user's";
  std::ofstream(elsewhere / "link-a1B2c3.html") << "named like a page";
  std::filesystem::create_directory_symlink(elsewhere, folder);
  auto links = make();
  std::error_code failure;
  EXPECT_FALSE(links->open("https://x.example/", &failure));
  EXPECT_TRUE(failure);
  EXPECT_TRUE(opened.empty());
  links.reset();
  EXPECT_EQ(test::treeListing(elsewhere), (std::vector<std::string>{"link-a1B2c3.html", "notes.txt"}));
}

TEST_F(SecretLinkOpenerTest, APageThatCannotBeWrittenOpensNothing) {
  std::ofstream(folder.string()) << "not a folder";
  const auto links = make();
  std::error_code failure;
  EXPECT_FALSE(links->open("https://x.example/", &failure));
  EXPECT_TRUE(failure);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace halvora
