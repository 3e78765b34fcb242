#include "platform/desktop/DefaultApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

class DefaultApplicationTest : public testing::Test {
 protected:
  DefaultApplicationTest() {
    for (const auto& folder : {config, userApplications, systemApplications / "vendor"})
      std::filesystem::create_directories(folder);
    for (const auto& entry : {systemApplications / "a.desktop", userApplications / "b.desktop",
                              systemApplications / "vendor/c.desktop"})
      write(entry, "[Desktop Entry]\nType=Application\nName=W\nExec=w %u\n");
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::optional<std::filesystem::path> html() const { return DefaultApplication::entryFile("text/html"); }

  test::TempDir root;
  const std::filesystem::path config = root / "config", system = root / "system";
  const std::filesystem::path userApplications = root / "data/applications";
  const std::filesystem::path systemApplications = system / "applications";
  const std::filesystem::path a = systemApplications / "a.desktop", b = userApplications / "b.desktop",
                              c = systemApplications / "vendor/c.desktop";
  test::ScopedEnv configHome{"XDG_CONFIG_HOME", config.string()};
  test::ScopedEnv configDirs{"XDG_CONFIG_DIRS", (root / "etc").string()};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").string()};
  test::ScopedEnv dataDirs{"XDG_DATA_DIRS", system.string()};
  test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP"};
};

TEST_F(DefaultApplicationTest, TheListsDefaultsComeFirstTheUsersFirstAndADesktopsOwnBeforeTheShared) {
  EXPECT_EQ(html(), std::nullopt) << "no default at all";
  write(systemApplications / "mimeinfo.cache", "[MIME Cache]\ntext/html=a.desktop;b.desktop;\n");
  EXPECT_EQ(html(), a);
  write(userApplications / "mimeapps.list", "[Default Applications]\ntext/html=b.desktop\n");
  EXPECT_EQ(html(), b);
  // An application no longer installed is passed over, and a vendor folder
  // stands for the id's first "-"; blanks around "=" and CRLF line ends are
  // read as any key file's.
  write(config / "mimeapps.list", "[Default Applications]\r\ntext/xml=b.desktop\r\n"
                                  "text/html = gone.desktop;vendor-c.desktop;\r\n");
  EXPECT_EQ(html(), c);
  write(config / "gnome-mimeapps.list", "[Default Applications]\ntext/html=b.desktop;\n");
  EXPECT_EQ(html(), c) << "no GNOME session";
  test::ScopedEnv gnome{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"};
  EXPECT_EQ(html(), b);
}

TEST_F(DefaultApplicationTest, WithoutADefaultTheFirstAssociatedApplicationNotRemoved) {
  // The cache's first id is not installed.
  write(systemApplications / "mimeinfo.cache", "[MIME Cache]\ntext/html=gone.desktop;a.desktop;b.desktop;\n");
  EXPECT_EQ(html(), a);
  // The user's associations before the cache's.
  write(config / "mimeapps.list", "[Added Associations]\ntext/html=gone.desktop;vendor-c.desktop;\n");
  EXPECT_EQ(html(), c);
  // A removal reaches the lists after it and the cache, not one before it.
  write(userApplications / "mimeapps.list",
        "[Removed Associations]\ntext/html=vendor-c.desktop;a.desktop;\n[Default Applications]\ntext/html=a.desktop\n");
  EXPECT_EQ(html(), a) << "a default of the same list";
  write(userApplications / "mimeapps.list", "[Removed Associations]\ntext/html=vendor-c.desktop;a.desktop;\n");
  EXPECT_EQ(html(), c);
  write(config / "mimeapps.list", "[Removed Associations]\ntext/html=vendor-c.desktop;a.desktop;\n");
  EXPECT_EQ(html(), b);
  write(config / "mimeapps.list", "[Removed Associations]\ntext/html=b.desktop;a.desktop;\n"
                                  "[Default Applications]\ntext/html=b.desktop;\n");
  EXPECT_EQ(html(), b) << "a default is the list's own choice";
}

TEST_F(DefaultApplicationTest, AnApplicationWhoseFirstEntryIsHiddenIsNotInstalled) {
  // As a menu editor deletes a system application for one user: a copy in
  // the user's folder, marked Hidden=true.
  const std::string hidden = "[Desktop Entry]\nType=Application\nName=W\nExec=w %u\nHidden=true\n";
  write(userApplications / "a.desktop", hidden);
  write(config / "mimeapps.list", "[Default Applications]\ntext/html=a.desktop;vendor-c.desktop;b.desktop;\n");
  EXPECT_EQ(html(), c);
  write(userApplications / "vendor-c.desktop", hidden);
  EXPECT_EQ(html(), b) << "under the vendor's id too";
  // Only the first entry of the id counts: a hidden one further on masks
  // nothing.
  std::filesystem::create_directories(systemApplications);
  write(systemApplications / "b.desktop", hidden);
  EXPECT_EQ(html(), b);
  write(b, hidden);
  EXPECT_EQ(html(), std::nullopt);
  // The associations pass it over as well.
  write(config / "mimeapps.list", "[Added Associations]\ntext/html=a.desktop;\n");
  write(systemApplications / "mimeinfo.cache", "[MIME Cache]\ntext/html=b.desktop;vendor-c.desktop;a.desktop;\n");
  EXPECT_EQ(html(), std::nullopt);
  std::filesystem::remove(userApplications / "a.desktop");
  EXPECT_EQ(html(), a);
}

}  // namespace
}  // namespace halvora
