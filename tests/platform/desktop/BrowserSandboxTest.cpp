#include "platform/desktop/BrowserSandbox.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScopedEnv.h"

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

}  // namespace
}  // namespace halvora
