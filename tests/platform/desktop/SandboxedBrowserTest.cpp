#include "platform/desktop/SandboxedBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using Kind = BrowserSandbox::Kind;
using Words = std::vector<std::string>;

// Stand-ins for the runners and programs an entry names, found in $PATH.
class SandboxedBrowserTest : public testing::Test {
 protected:
  SandboxedBrowserTest() {
    std::filesystem::create_directories(bin);
    for (const char* program : {"flatpak", "snap", "env", "browser"}) {
      std::ofstream(bin / program) << "#!/bin/sh\n";
      ::chmod((bin / program).c_str(), 0755);
    }
    std::filesystem::create_directories(root / "noexec");
    std::ofstream(root / "noexec/flatpak") << "#!/bin/sh\n";
  }

  test::TempDir root;
  const std::filesystem::path bin = root / "bin";
  const std::string flatpak = (bin / "flatpak").string(), snap = (bin / "snap").string(),
                    env = (bin / "env").string();
  test::ScopedEnv path{"PATH", "relative:" + (root / "none").string() + ":" + bin.string()};
};

TEST_F(SandboxedBrowserTest, ItsOwnCommandStartsItInItsSandboxOnThePage) {
  struct Case {
    std::string entry;  // the "[Desktop Entry]" group's lines
    std::optional<SandboxedBrowser> browser;
    Words argv;  // for the page /home/ada/.var/app/x/links/link-a b.html
  };
  const std::string page = "/home/ada/.var/app/x/links/link-a b.html";
  const std::string url = "file:///home/ada/.var/app/x/links/link-a%20b.html";
  const Case cases[] = {
      // As flatpak installs it: its Exec, found in $PATH; %u a file:// URL.
      {"Exec=flatpak run --branch=stable --command=firefox --file-forwarding org.mozilla.firefox @@u %u @@\n"
       "X-Flatpak=org.mozilla.firefox\n",
       SandboxedBrowser{{Kind::flatpak, "org.mozilla.firefox"},
                        {flatpak, "run", "--branch=stable", "--command=firefox", "--file-forwarding",
                         "org.mozilla.firefox", "@@u", "%u", "@@"}},
       {flatpak, "run", "--branch=stable", "--command=firefox", "--file-forwarding", "org.mozilla.firefox", "@@u",
        url, "@@"}},
      // %f the path, inside a word too; %% a "%"; other codes dropped, with
      // a word of nothing else.
      {"Exec=env A=1 snap run chromium --icon %i --page=%f 100%% %k\n",
       SandboxedBrowser{{Kind::snap, "chromium"}, {env, "A=1", "snap", "run", "chromium", "--icon", "%i", "--page=%f",
                                                   "100%%", "%k"}},
       {env, "A=1", "snap", "run", "chromium", "--icon", "--page=" + page, "100%"}},
      {"Exec=/snap/bin/firefox %U\nX-SnapInstanceName=firefox\n", std::nullopt, {}},  // no such program here
      // The sandbox's runner on the page's path, when Exec does not start the
      // program in that sandbox or takes no page.
      {"Exec=browser %u\nX-Flatpak=org.example.Keyed\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Keyed"}, {flatpak, "run", "org.example.Keyed", "%f"}},
       {flatpak, "run", "org.example.Keyed", page}},
      {"Exec=flatpak run org.example.Other %u\nX-Flatpak=org.example.Keyed\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Keyed"}, {flatpak, "run", "org.example.Keyed", "%f"}},
       {flatpak, "run", "org.example.Keyed", page}},
      {"Exec=snap run brave\n", SandboxedBrowser{{Kind::snap, "brave"}, {snap, "run", "brave", "%f"}},
       {snap, "run", "brave", page}},
      // Unconfined, or a program that cannot be run.
      {"Exec=browser %u\n", std::nullopt, {}},
      {"Exec=" + (root / "noexec/flatpak").string() + " run org.example.X %u\n", std::nullopt, {}},
  };
  for (const Case& each : cases) {
    const std::string text = "[Desktop Entry]\nType=Application\nName=Web\n" + each.entry;
    const std::optional<SandboxedBrowser> browser = SandboxedBrowser::ofEntry(text);
    EXPECT_EQ(browser, each.browser) << text;
    if (browser && each.browser) {
      EXPECT_EQ(browser->argv(page), each.argv) << text;
    }
  }
  test::ScopedEnv noRunner{"PATH", (root / "none").string()};
  EXPECT_EQ(SandboxedBrowser::ofEntry("[Desktop Entry]\nExec=browser %u\nX-Flatpak=org.example.Keyed\n"),
            std::nullopt)
      << "no flatpak in $PATH";
}

}  // namespace
}  // namespace halvora
