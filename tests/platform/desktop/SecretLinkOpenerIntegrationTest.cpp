// A secret link opened through Debian's real xdg-open, which hands the page
// to the desktop's default for web pages as xdg-mime names it. The browsers
// are stand-ins started through that entry's Exec: one unconfined, and one
// behind stand-in "flatpak" and "snap" runners that read a file only where
// that sandbox lets its application read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/SecretLinkOpener.h"
#include "platform/process/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/FileTree.h"
#include "support/ForwardingPageDecoder.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

bool exitedWell(const ChildProcess::Result& result) {
  return result.outcome == ChildProcess::Result::Outcome::exited && WIFEXITED(result.waitStatus) &&
         WEXITSTATUS(result.waitStatus) == 0;
}

class SecretLinkOpenerIntegrationTest : public ::testing::Test {
 protected:
  SecretLinkOpenerIntegrationTest() {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(root / "share");
    std::filesystem::create_directory(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    // One program under three names. As a sandbox's runner it skips "run"
    // and its options to the application's name, and reads the page only
    // inside that sandbox's own data; unconfined it reads anywhere. It
    // records its name, the page it was given (xdg-open hands over a path),
    // and whether it could read the page's forwarding script.
    std::ofstream(bin / "browser") << "#!/bin/sh\n"
                                   << "me=$(basename \"$0\")\n"
                                   << "readable=/\n"
                                   << "if [ \"$me\" != browser ]; then\n"
                                   << "  shift\n"
                                   << "  while [ \"${1#-}\" != \"$1\" ]; do shift; done\n"
                                   << "  case $me in\n"
                                   << "    flatpak) readable=\"$HOME/.var/app/$1/\" ;;\n"
                                   << "    snap) readable=\"$HOME/snap/${1%%.*}/\" ;;\n"
                                   << "  esac\n"
                                   << "  shift\n"
                                   << "fi\n"
                                   << "for arg; do case $arg in @@u|@@) ;; *) page=$arg ;; esac; done\n"
                                   << "case $page in\n"
                                   << "  \"$readable\"*)\n"
                                   << "    grep -q location.replace \"$page\" && read=read || read=unreadable ;;\n"
                                   << "  *) read=denied ;;\n"
                                   << "esac\n"
                                   << "echo \"$me $page $read\" >> '" << record.string() << "'\n";
    ::chmod((bin / "browser").c_str(), 0700);
    std::filesystem::create_symlink("browser", bin / "flatpak");
    std::filesystem::create_symlink("browser", bin / "snap");
  }

  // Installs an entry under `id` and makes it the default for web pages
  // with the real xdg-mime.
  void makeDefault(const std::string& id, const std::string& lines) {
    std::ofstream(applications / id) << "[Desktop Entry]\nType=Application\nName=Web\nMimeType=text/html;\n" << lines;
    ASSERT_TRUE(exitedWell(ChildProcess::run({"/usr/bin/xdg-mime", "default", id, "text/html"}, 30s)));
  }

  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir root;
  const std::filesystem::path home = root / "home";
  const std::filesystem::path bin = root / "bin";
  const std::filesystem::path applications = home / ".local/share/applications";
  const std::filesystem::path record = root / "record";
  const std::filesystem::path folder = root / "runtime" / "com.halvora.app.links";
  // A desktop xdg-open knows nothing particular of, with nothing installed
  // but the test's entries.
  test::ScopedEnv homeVariable{"HOME", home.string()};
  test::ScopedEnv configHome{"XDG_CONFIG_HOME", (home / ".config").string()};
  test::ScopedEnv configDirs{"XDG_CONFIG_DIRS", (root / "etc").string()};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (home / ".local/share").string()};
  test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (root / "share").string()};
  test::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
  test::ScopedEnv display{"DISPLAY", ":99"};  // xdg-open opens files only with a display
  test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP"};
  test::ScopedEnv session{"DESKTOP_SESSION"};
  test::ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS"};
  test::ScopedEnv browserVariable{"BROWSER"};
  test::FakeClock clock;
  test::TestExecutor executor{clock};
  SecretLinkOpener links{executor, folder, [](const std::filesystem::path& page) {
                           return exitedWell(ChildProcess::run({"/usr/bin/xdg-open", "file://" + page.string()}, 30s));
                         }};
};

TEST_F(SecretLinkOpenerIntegrationTest, EachDefaultBrowserIsHandedAPageItCanRead) {
  struct Case {
    std::string id;
    std::string lines;
    std::string runner;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"org.example.Browser.desktop",
       "Exec=flatpak run --branch=stable --arch=x86_64 --command=browser --file-forwarding org.example.Browser "
       "@@u %u @@\nX-Flatpak=org.example.Browser\n",
       "flatpak", home / ".var/app/org.example.Browser/com.halvora.app.links"},
      {"browser_browser.desktop",
       "Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/browser_browser.desktop snap run "
       "browser %u\n",
       "snap", home / "snap/browser/common/com.halvora.app.links"},
      {"browser.desktop", "Exec=browser %u\n", "browser", folder},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.id);
    makeDefault(each.id, each.lines);
    const std::string address = "https://app.example.com/auth?request=" + each.runner;
    ASSERT_TRUE(links.open(address));
    const std::vector<std::string> lines = records();
    ASSERT_FALSE(lines.empty());
    // "<runner> <page> <read|unreadable|denied>"
    std::istringstream words(lines.back());
    std::string runner, page, read;
    words >> runner >> page >> read;
    EXPECT_EQ(runner, each.runner);
    EXPECT_EQ(std::filesystem::path(page).parent_path(), each.folder);
    EXPECT_EQ(read, "read");
    EXPECT_EQ(test::modeOf(each.folder), 0700u);
    EXPECT_EQ(test::modeOf(page), 0600u);
    EXPECT_EQ(test::decodeForwardingPage(test::fileContents(page)).script, address);
  }
  EXPECT_EQ(records().size(), std::size(cases)) << "each page opened once";
  executor.advance(SecretLinkOpener::pageLifetime);
  for (const Case& each : cases) EXPECT_TRUE(std::filesystem::is_empty(each.folder)) << each.folder;
}

}  // namespace
}  // namespace halvora
