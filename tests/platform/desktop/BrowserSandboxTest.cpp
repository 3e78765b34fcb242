#include "platform/desktop/BrowserSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using Kind = BrowserSandbox::Kind;

TEST(BrowserSandboxTest, ReadsTheSandboxOffTheEntry) {
  struct Case {
    std::string entry;  // the "[Desktop Entry]" group's lines
    std::optional<BrowserSandbox> sandbox;
  };
  const Case cases[] = {
      // As snapd and flatpak install them.
      {"Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
       "/snap/bin/firefox %u\nX-SnapInstanceName=firefox\n",
       BrowserSandbox{Kind::snap, "firefox"}},
      {"Exec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
       "org.mozilla.firefox @@u %u @@\nX-Flatpak=org.mozilla.firefox\n",
       BrowserSandbox{Kind::flatpak, "org.mozilla.firefox"}},
      // Without the keys, from Exec alone.
      {"Exec=env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/chromium.browser %U\n",
       BrowserSandbox{Kind::snap, "chromium"}},
      {"Exec=/usr/bin/snap run --experimental-gdbserver brave %U\n", BrowserSandbox{Kind::snap, "brave"}},
      {"Exec=env MOZ_ENABLE_WAYLAND=1 flatpak run --command=librewolf io.gitlab.librewolf-community %u\n",
       BrowserSandbox{Kind::flatpak, "io.gitlab.librewolf-community"}},
      {"Exec=\"/usr/bin/flatpak\" run \"com.example.Quoted\" %u\n",
       BrowserSandbox{Kind::flatpak, "com.example.Quoted"}},
      // As any key file is read: blanks around "=", CRLF line ends, escapes.
      {"X-Flatpak = org.example.Spaced \r\nExec=/usr/bin/true\r\n", BrowserSandbox{Kind::flatpak, "org.example.Spaced"}},
      {"Exec=flatpak\\srun\\sorg.example.Escaped %u\n", BrowserSandbox{Kind::flatpak, "org.example.Escaped"}},
      // Unconfined.
      {"Exec=/usr/bin/firefox-esr %u\n", std::nullopt},
      {"Exec=\"/opt/snap run/browser\" run %u\n", std::nullopt},
      {"Exec=flatpak --version\n", std::nullopt},
      {"Exec=chromium %U\n\n[Desktop Action new-window]\nExec=flatpak run org.example.Other\n", std::nullopt},
      // A name that would lead the folder elsewhere.
      {"Exec=flatpak run ../../.ssh %u\n", std::nullopt},
      {"Exec=/usr/bin/true\nX-Flatpak=org.example/../..\n", std::nullopt},
      {"Exec=/snap/bin/ %u\n", std::nullopt},
  };
  for (const Case& each : cases) {
    const std::string text = "# an entry\n[Desktop Entry]\nType=Application\nName=Web\n" + each.entry;
    EXPECT_EQ(BrowserSandbox::ofEntry(text), each.sandbox) << text;
  }
  EXPECT_EQ(BrowserSandbox::ofEntry("[Desktop Action x]\nExec=flatpak run org.example.App\n"), std::nullopt)
      << "not the entry's own group";
}

TEST(BrowserSandboxTest, TheDataFolderIsTheSandboxsOwnInTheHomeFolder) {
  test::ScopedEnv home{"HOME", "/home/ada"};
  EXPECT_EQ((BrowserSandbox{Kind::snap, "firefox"}.dataFolder()), "/home/ada/snap/firefox/common");
  EXPECT_EQ((BrowserSandbox{Kind::flatpak, "org.mozilla.firefox"}.dataFolder()),
            "/home/ada/.var/app/org.mozilla.firefox");
}

TEST(BrowserSandboxTest, ThePageHandlerIsTheDefaultTheDesktopsListsChoose) {
  test::TempDir root;
  const std::filesystem::path config = root / "config", system = root / "system";
  const std::filesystem::path userApplications = root / "data/applications";
  const std::filesystem::path systemApplications = system / "applications";
  test::ScopedEnv configHome{"XDG_CONFIG_HOME", config.string()};
  test::ScopedEnv configDirs{"XDG_CONFIG_DIRS", (root / "etc").string()};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").string()};
  test::ScopedEnv dataDirs{"XDG_DATA_DIRS", system.string()};
  test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP"};
  for (const auto& folder : {config, userApplications, systemApplications / "vendor"})
    std::filesystem::create_directories(folder);
  const auto write = [](const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; };
  const auto entry = [](const std::string& lines) { return "[Desktop Entry]\nType=Application\nName=W\n" + lines; };
  write(systemApplications / "snap_a.desktop", entry("Exec=/snap/bin/a %u\n"));
  write(userApplications / "org.b.B.desktop", entry("Exec=flatpak run org.b.B %u\n"));
  write(systemApplications / "vendor/c.desktop", entry("Exec=snap run c %u\n"));
  const BrowserSandbox a{Kind::snap, "a"}, b{Kind::flatpak, "org.b.B"}, c{Kind::snap, "c"};

  EXPECT_EQ(BrowserSandbox::ofPageHandler(), std::nullopt) << "no default at all";
  // What the installed applications' cache puts first, when no list chooses.
  write(systemApplications / "mimeinfo.cache",
        "[MIME Cache]\ntext/html=gone.desktop;snap_a.desktop;org.b.B.desktop;\n");
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), a);
  write(userApplications / "mimeapps.list", "[Default Applications]\ntext/html=org.b.B.desktop\n");
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), b);
  // The user's own list first; an application no longer installed is passed
  // over, and a vendor folder stands for the id's first "-".
  write(config / "mimeapps.list", "[Added Associations]\ntext/html=org.b.B.desktop;\n"
                                  "[Default Applications]\ntext/xml=org.b.B.desktop\n"
                                  "text/html=gone.desktop;vendor-c.desktop;\n");
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), c);
  // A desktop's own list before the shared one.
  write(config / "gnome-mimeapps.list", "[Default Applications]\ntext/html=org.b.B.desktop;\n");
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), c) << "no GNOME session";
  test::ScopedEnv gnome{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"};
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), b);
  write(userApplications / "org.b.B.desktop", entry("Exec=/usr/bin/b %u\n"));
  EXPECT_EQ(BrowserSandbox::ofPageHandler(), std::nullopt) << "an unconfined default";
}

}  // namespace
}  // namespace halvora
