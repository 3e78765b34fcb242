#include "platform/desktop/ForwardingPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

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

TEST(ForwardingPageTest, WritesAPrivateFileInAPrivateFolder) {
  test::TempDir root;
  const std::string address = "https://app.example.com/auth?request=secret";
  const std::filesystem::path loose = root / "loose";
  std::filesystem::create_directory(loose);
  ::chmod(loose.c_str(), 0755);
  for (const std::filesystem::path& folder : {root / "made" / "links", loose}) {
    const auto page = ForwardingPage::write(folder, address);
    ASSERT_TRUE(page) << folder;
    EXPECT_EQ(page->parent_path(), folder);
    EXPECT_EQ(page->extension(), ".html");
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(*page), 0600u);
    EXPECT_EQ(test::fileContents(*page), ForwardingPage::html(address));
    const auto second = ForwardingPage::write(folder, address);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *page) << "each page is a new file";
  }
}

TEST(ForwardingPageTest, RefusesAFolderThatIsALinkOrNotAFolder) {
  test::TempDir root;
  std::filesystem::create_directory(root / "elsewhere");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "link");
  std::ofstream(root / "file") << "x";
  for (const std::filesystem::path& folder : {root / "link", root / "file"}) {
    std::error_code failure;
    EXPECT_FALSE(ForwardingPage::write(folder, "https://x.example/", &failure)) << folder;
    EXPECT_TRUE(failure) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
}

}  // namespace
}  // namespace halvora
