#include "platform/desktop/BrowserSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
      // An option's value as the next word, where the runner is known to
      // take one there.
      {"Exec=flatpak run --branch stable --user --arch x86_64 org.example.Browser %u\n",
       BrowserSandbox{Kind::flatpak, "org.example.Browser"}},
      {"Exec=snap run -r 12 --shell brave %U\n", BrowserSandbox{Kind::snap, "brave"}},
      // As any key file is read: blanks around "=", CRLF line ends, escapes.
      {"X-Flatpak = org.example.Spaced \r\nExec=/usr/bin/true\r\n", BrowserSandbox{Kind::flatpak, "org.example.Spaced"}},
      {"Exec=flatpak\\srun\\sorg.example.Escaped %u\n", BrowserSandbox{Kind::flatpak, "org.example.Escaped"}},
      // Unconfined.
      {"Exec=/usr/bin/firefox-esr %u\n", std::nullopt},
      {"Exec=\"/opt/snap run/browser\" run %u\n", std::nullopt},
      {"Exec=flatpak --version\n", std::nullopt},
      {"Exec=chromium %U\n\n[Desktop Action new-window]\nExec=flatpak run org.example.Other\n", std::nullopt},
      // Not sure what the runner starts: an option whose value may be the
      // next word (flatpak starts org.example.Browser here, not Evil), or
      // an option of env's.
      {"Exec=flatpak run --commit org.example.Evil org.example.Browser %u\n", std::nullopt},
      {"Exec=flatpak run -x org.example.Browser %u\n", std::nullopt},
      {"Exec=snap run --unknown evil brave %U\n", std::nullopt},
      {"Exec=flatpak run --branch\n", std::nullopt},
      {"Exec=env -u flatpak run org.example.Evil %u\n", std::nullopt},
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
  test::TempDir temporary;
  const std::filesystem::path home = temporary.path();
  test::ScopedEnv homeVariable{"HOME", home.string()};
  EXPECT_EQ((BrowserSandbox{Kind::snap, "firefox"}.dataFolder()), home / "snap/firefox/common");
  EXPECT_EQ((BrowserSandbox{Kind::flatpak, "org.mozilla.firefox"}.dataFolder()), home / ".var/app/org.mozilla.firefox");
  for (const char* folder : {"snap/firefox/common", "snap/bare", "snap/..x", ".var/app/org.example.App"})
    std::filesystem::create_directories(home / folder);
  std::vector<BrowserSandbox> found = BrowserSandbox::withDataInHome();
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(found, (std::vector<BrowserSandbox>{{Kind::snap, "bare"}, {Kind::snap, "firefox"},
                                                {Kind::flatpak, "org.example.App"}}));
}

}  // namespace
}  // namespace halvora
