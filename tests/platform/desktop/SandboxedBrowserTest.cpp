#include "platform/desktop/SandboxedBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace halvora {
namespace {

using Kind = BrowserSandbox::Kind;
using Words = std::vector<std::string>;

// Stand-ins for the runners and programs an entry names, in program folders
// of the test's own: whatever the host has installed, /snap/bin included,
// is never looked at.
class SandboxedBrowserTest : public testing::Test {
 protected:
  SandboxedBrowserTest() {
    for (const char* program : {"bin/flatpak", "bin/snap", "bin/env", "bin/browser", "snap/bin/firefox"}) {
      std::filesystem::create_directories((root / program).parent_path());
      std::ofstream(root / program) << "#!/bin/sh\n";
      ::chmod((root / program).c_str(), 0755);
    }
    std::filesystem::create_directories(root / "noexec");
    std::ofstream(root / "noexec/flatpak") << "#!/bin/sh\n";
  }

  std::optional<SandboxedBrowser> ofEntry(const std::string& lines) const {
    return SandboxedBrowser::ofEntry("[Desktop Entry]\nType=Application\nName=Web\n" + lines, programs);
  }

  test::TempDir root;
  const ProgramSearch programs{.folders = {"relative", "/none", "/bin"}, .root = root.path()};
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
      // As flatpak installs it: its Exec, found in the program folders; %u a
      // file:// URL.
      {"Exec=flatpak run --branch=stable --command=firefox --file-forwarding org.mozilla.firefox @@u %u @@\n"
       "X-Flatpak=org.mozilla.firefox\n",
       SandboxedBrowser{{Kind::flatpak, "org.mozilla.firefox"},
                        {"/bin/flatpak", "run", "--branch=stable", "--command=firefox", "--file-forwarding",
                         "org.mozilla.firefox", "@@u", "%u", "@@"}},
       {"/bin/flatpak", "run", "--branch=stable", "--command=firefox", "--file-forwarding", "org.mozilla.firefox",
        "@@u", url, "@@"}},
      // As snapd installs it: a program of /snap/bin.
      {"Exec=/snap/bin/firefox %U\nX-SnapInstanceName=firefox\n",
       SandboxedBrowser{{Kind::snap, "firefox"}, {"/snap/bin/firefox", "%U"}}, {"/snap/bin/firefox", url}},
      // %f the path, inside a word too; %% a "%"; other codes dropped, with
      // a word of nothing else.
      {"Exec=env A=1 snap run chromium --icon %i --page=%f 100%% %k\n",
       SandboxedBrowser{{Kind::snap, "chromium"},
                        {"/bin/env", "A=1", "snap", "run", "chromium", "--icon", "%i", "--page=%f", "100%%", "%k"}},
       {"/bin/env", "A=1", "snap", "run", "chromium", "--icon", "--page=" + page, "100%"}},
      // The sandbox's runner on the page's path, when Exec does not start the
      // program in that sandbox, cannot be read for sure, or takes no page.
      {"Exec=browser %u\nX-Flatpak=org.example.Keyed\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Keyed"}, {"/bin/flatpak", "run", "org.example.Keyed", "%f"}},
       {"/bin/flatpak", "run", "org.example.Keyed", page}},
      {"Exec=flatpak run org.example.Other %u\nX-Flatpak=org.example.Keyed\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Keyed"}, {"/bin/flatpak", "run", "org.example.Keyed", "%f"}},
       {"/bin/flatpak", "run", "org.example.Keyed", page}},
      {"Exec=flatpak run --commit org.example.Evil org.example.Keyed %u\nX-Flatpak=org.example.Keyed\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Keyed"}, {"/bin/flatpak", "run", "org.example.Keyed", "%f"}},
       {"/bin/flatpak", "run", "org.example.Keyed", page}},
      {"Exec=snap run brave\n", SandboxedBrowser{{Kind::snap, "brave"}, {"/bin/snap", "run", "brave", "%f"}},
       {"/bin/snap", "run", "brave", page}},
      // The sandbox the command starts its program in, an option's value
      // given as the next word.
      {"Exec=flatpak run --branch org.example.Evil org.example.Browser %u\n",
       SandboxedBrowser{{Kind::flatpak, "org.example.Browser"},
                        {"/bin/flatpak", "run", "--branch", "org.example.Evil", "org.example.Browser", "%u"}},
       {"/bin/flatpak", "run", "--branch", "org.example.Evil", "org.example.Browser", url}},
      // Unconfined, a reading that is not sure of the sandbox (flatpak starts
      // org.example.Browser here, not org.example.Evil), or a program that
      // is not there or cannot be run.
      {"Exec=browser %u\n", std::nullopt, {}},
      {"Exec=flatpak run --commit org.example.Evil org.example.Browser %u\n", std::nullopt, {}},
      {"Exec=/snap/bin/chromium %U\nX-SnapInstanceName=chromium\n", std::nullopt, {}},
      {"Exec=/noexec/flatpak run org.example.X %u\n", std::nullopt, {}},
      {"Exec=bin/flatpak run org.example.X %u\n", std::nullopt, {}},
  };
  for (const Case& each : cases) {
    const std::optional<SandboxedBrowser> browser = ofEntry(each.entry);
    EXPECT_EQ(browser, each.browser) << each.entry;
    if (browser && each.browser) {
      EXPECT_EQ(browser->argv(page), each.argv) << each.entry;
    }
  }
  EXPECT_EQ(SandboxedBrowser::ofEntry("[Desktop Entry]\nExec=browser %u\nX-Flatpak=org.example.Keyed\n",
                                      ProgramSearch{.folders = {"/none"}, .root = root.path()}),
            std::nullopt)
      << "no flatpak in the program folders";
}

}  // namespace
}  // namespace halvora
