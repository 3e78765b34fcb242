#include "platform/desktop/ForwardingPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/FileTree.h"
#include "support/ForwardingPageDecoder.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

std::size_t countInsensitive(std::string text, std::string_view word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(ForwardingPageTest, BothWaysForwardToExactlyTheAddressWhateverItHolds) {
  for (const std::string& address : {
           std::string("https://app.example.com/auth?request=MmYhxnMxoTZs92cu92Y"),
           std::string("https://app.example.com/auth?a=1&b=2&request=x-_y"),
           std::string("https://x.example/?q=\"quoted\"&r='single'"),
           std::string("https://x.example/</script><script>alert(1)</script>"),
           std::string("https://x.example/<!--<script>"),
           std::string("https://x.example/back\\slash\\\"/&amp;"),
           std::string("https://x.example/line\nbreak\tand\x01"),
           std::string("https://x.example/caf\xC3\xA9/\xE2\x80\xA8/\xE2\x80\xA9"),
       }) {
    const std::string page = ForwardingPage::html(address);
    const test::ForwardingPageTargets targets = test::decodeForwardingPage(page);
    EXPECT_EQ(targets.refresh, address);
    EXPECT_EQ(targets.script, address);
    // Nothing in the address ends the script early or opens a comment.
    EXPECT_EQ(countInsensitive(page, "<script"), 1u) << address;
    EXPECT_EQ(countInsensitive(page, "</script"), 1u) << address;
    EXPECT_EQ(page.find("<!--"), std::string::npos) << address;
  }
}

TEST(ForwardingPageTest, AFolderIsCheckedAndHeldAndEachPageIsANewPrivateFileRemovedWithIt) {
  test::TempDir root;
  const std::string address = "https://app.example.com/auth?request=secret";
  const std::filesystem::path loose = root / "loose";
  std::filesystem::create_directory(loose);
  ::chmod(loose.c_str(), 0755);
  for (const std::filesystem::path& below : {std::filesystem::path("made/links"), std::filesystem::path("loose")}) {
    const std::filesystem::path folder = root / below;
    std::optional<PageFolder> opened = PageFolder::open(root.path(), below, true);
    ASSERT_TRUE(opened) << folder;
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(root / "made"), 0700u);
    const auto page = ForwardingPage::write(std::move(*opened), address);
    ASSERT_TRUE(page) << folder;
    EXPECT_EQ(page->path().parent_path(), folder);
    EXPECT_TRUE(page->path().filename().string().starts_with("link-"));
    EXPECT_EQ(page->path().extension(), ".html");
    EXPECT_EQ(test::modeOf(page->path()), 0600u);
    EXPECT_EQ(test::fileContents(page->path()), ForwardingPage::html(address));
    auto second = ForwardingPage::write(*PageFolder::open(root.path(), below, false), address);
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), page->path()) << "each page is a new file";
    const std::filesystem::path secondPath = second->path();
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(secondPath));
    EXPECT_TRUE(std::filesystem::exists(page->path()));
  }
}

TEST(ForwardingPageTest, NoFolderIsOpenedThroughALinkAFileOrAMissingPartWithoutCreate) {
  test::TempDir root;
  std::filesystem::create_directories(root / "elsewhere/inner");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "link");
  std::ofstream(root / "file") << "x";
  struct Case {
    std::filesystem::path below;
    int error;
  };
  for (const Case& each : {Case{"link", ENOTDIR}, Case{"link/inner", ENOTDIR}, Case{"file", ENOTDIR},
                           Case{"missing/links", ENOENT}, Case{"../elsewhere", EPERM}}) {
    std::error_code failure;
    EXPECT_FALSE(PageFolder::open(root.path(), each.below, each.error != ENOENT, &failure)) << each.below;
    EXPECT_EQ(failure.value(), each.error) << each.below;
  }
  EXPECT_EQ(test::treeListing(root / "elsewhere"), std::vector<std::string>{"inner"});
}

TEST(ForwardingPageTest, AFolderLosesItsFilesButNotItsFolders) {
  test::TempDir root;
  std::filesystem::create_directories(root / "links/kept");
  std::ofstream(root / "links/link-a1B2c3.html") << "left by a killed run";
  std::ofstream(root / "links/other") << "x";
  PageFolder::open(root.path(), "links", false)->removeFiles();
  EXPECT_EQ(test::treeListing(root / "links"), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace halvora
