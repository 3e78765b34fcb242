// A secret link opened with Debian's real xdg-open and xdg-mime beside: the
// default browser is chosen by lists of the shapes desktops write, some of
// which xdg-open reads otherwise. The browsers are stand-ins started through
// their entries' Exec: one unconfined, and one behind stand-in "flatpak" and
// "snap" runners that read a file only where that sandbox lets its
// application read. Whoever chose, a page in a sandbox's folder is read by
// that sandbox's program alone, and a page any other program is handed stays
// in the runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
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
    // and its options to the application's name (the value of --branch,
    // --arch, --command or --commit may be the next word, as flatpak takes
    // it), and reads the page only inside that sandbox's own data;
    // unconfined it reads anywhere. It records its name, the page it was
    // given (a path or a file:// URL), and whether it could read the page's
    // forwarding script.
    std::ofstream(bin / "browser") << "#!/bin/sh\n"
                                   << "me=$(basename \"$0\")\n"
                                   << "readable=/\n"
                                   << "if [ \"$me\" != browser ]; then\n"
                                   << "  shift\n"
                                   << "  while :; do case $1 in\n"
                                   << "    --branch|--arch|--command|--commit) shift 2 ;;\n"
                                   << "    -*) shift ;;\n"
                                   << "    *) break ;;\n"
                                   << "  esac; done\n"
                                   << "  case $me in\n"
                                   << "    flatpak) readable=\"$HOME/.var/app/$1/\" ;;\n"
                                   << "    snap) readable=\"$HOME/snap/${1%%.*}/\" ;;\n"
                                   << "  esac\n"
                                   << "  shift\n"
                                   << "fi\n"
                                   << "for arg; do case $arg in @@u|@@) ;; *) page=${arg#file://} ;; esac; done\n"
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

  // Installs an entry under `id`, in the user's applications or `in`.
  void install(const std::string& id, const std::string& lines, const std::filesystem::path& in = {}) {
    std::ofstream((in.empty() ? applications : in) / id)
        << "[Desktop Entry]\nType=Application\nName=Web\nMimeType=text/html;\n" << lines;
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
  std::vector<std::string> handedBy;  // "xdg-open" or "own command", each page
  SecretLinkOpener links{{.main = executor,
                          .work = executor,
                          .folder = folder,
                          .opener =
                              [this](const std::filesystem::path& page) {
                                handedBy.emplace_back("xdg-open");
                                return exitedWell(
                                    ChildProcess::run({"/usr/bin/xdg-open", "file://" + page.string()}, 30s));
                              },
                          // Waits for the stand-in, which ends once it has read.
                          .start = [this](const std::vector<std::string>& argv) {
                            handedBy.emplace_back("own command");
                            return exitedWell(ChildProcess::run(argv, 30s));
                          }}};
};

TEST_F(SecretLinkOpenerIntegrationTest, APageIsReadOnlyByTheProgramWhoseFolderHoldsItWhateverTheListsSay) {
  const std::filesystem::path flatpakFolder = home / ".var/app/org.example.Browser/com.halvora.app.links";
  const std::filesystem::path snapFolder = home / "snap/browser/common/com.halvora.app.links";
  install("org.example.Browser.desktop",
          "Exec=flatpak run --branch=stable --arch=x86_64 --command=browser --file-forwarding org.example.Browser "
          "@@u %u @@\nX-Flatpak=org.example.Browser\n");
  install("browser_browser.desktop",
          "Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/browser_browser.desktop snap run "
          "browser %u\n");
  install("browser.desktop", "Exec=browser %u\n");
  // A system flatpak the user deleted, as a menu editor does: a copy of its
  // entry in the user's folder, marked Hidden=true.
  const std::string deleted =
      "Exec=flatpak run --branch=stable --file-forwarding org.example.Deleted @@u %u @@\n"
      "X-Flatpak=org.example.Deleted\n";
  std::filesystem::create_directories(root / "share/applications");
  install("org.example.Deleted.desktop", deleted, root / "share/applications");
  install("org.example.Deleted.desktop", deleted + "Hidden=true\n");
  // No X-Flatpak key, and options whose value is the next word: flatpak
  // starts org.example.Browser, while a reading that skipped only the option
  // would take the value for the application.
  install("branch.desktop", "Exec=flatpak run --branch org.example.Evil org.example.Browser %u\n");
  install("commit.desktop", "Exec=flatpak run --commit org.example.Evil org.example.Browser %u\n");
  const std::filesystem::path userList = home / ".config/mimeapps.list";
  const std::filesystem::path cache = applications / "mimeinfo.cache";
  struct Case {
    std::string shape;
    std::string userList;        // ~/.config/mimeapps.list; empty: none
    std::string cache;           // the user's applications/mimeinfo.cache; empty: none
    std::string xdgMimeDefault;  // else an id the real xdg-mime makes the default
    std::string runner;          // the program that is handed the page
    std::filesystem::path folder;
    std::string handedBy;
  };
  const Case cases[] = {
      {"xdg-mime's flatpak", "", "", "org.example.Browser.desktop", "flatpak", flatpakFolder, "own command"},
      {"xdg-mime's snap", "", "", "browser_browser.desktop", "snap", snapFolder, "own command"},
      {"xdg-mime's unconfined", "", "", "browser.desktop", "browser", folder, "xdg-open"},
      {"blanks around =", "[Default Applications]\ntext/html = org.example.Browser.desktop\n", "", "", "flatpak",
       flatpakFolder, "own command"},
      {"CRLF line ends", "[Default Applications]\r\ntext/html=browser_browser.desktop\r\n", "", "", "snap",
       snapFolder, "own command"},
      {"an uninstalled first id in the cache", "",
       "[MIME Cache]\ntext/html=gone.desktop;org.example.Browser.desktop;\n", "", "flatpak", flatpakFolder,
       "own command"},
      {"added associations", "[Added Associations]\ntext/html=browser_browser.desktop;\n",
       "[MIME Cache]\ntext/html=browser.desktop;\n", "", "snap", snapFolder, "own command"},
      // xdg-open still starts the removed flatpak, which cannot read a page
      // outside its own folder: nothing shows, and nothing leaks.
      {"removed associations", "[Removed Associations]\ntext/html=org.example.Browser.desktop;\n",
       "[MIME Cache]\ntext/html=org.example.Browser.desktop;browser.desktop;\n", "", "flatpak", folder, "xdg-open"},
      // The deleted flatpak is no application: the next one is the default.
      // xdg-open still starts the deleted one, which cannot read the page.
      {"a hidden user copy", "[Default Applications]\ntext/html=org.example.Deleted.desktop;\n",
       "[MIME Cache]\ntext/html=org.example.Deleted.desktop;browser.desktop;\n", "", "flatpak", folder, "xdg-open"},
      // An option whose value may come as the next word: where the reading
      // knows it, the page goes to the sandbox the command starts; where it
      // does not, it stays where no sandbox reads it, for the desktop's
      // opener.
      {"a known option's value as the next word", "", "", "branch.desktop", "flatpak", flatpakFolder,
       "own command"},
      {"an unknown option's value as the next word", "", "", "commit.desktop", "flatpak", folder, "xdg-open"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.shape);
    std::filesystem::remove(userList);
    std::filesystem::remove(cache);
    if (!each.userList.empty()) std::ofstream(userList, std::ios::binary) << each.userList;
    if (!each.cache.empty()) std::ofstream(cache, std::ios::binary) << each.cache;
    if (!each.xdgMimeDefault.empty()) {
      ASSERT_TRUE(
          exitedWell(ChildProcess::run({"/usr/bin/xdg-mime", "default", each.xdgMimeDefault, "text/html"}, 30s)));
    }
    const std::string address = "https://app.example.com/auth?request=" + each.runner;
    const std::size_t before = records().size();
    std::optional<bool> opened;
    links.open(address, [&opened](bool done, std::error_code) { opened = done; });
    executor.runUntilIdle();
    EXPECT_EQ(opened, true);
    const std::vector<std::string> lines = records();
    ASSERT_EQ(lines.size(), before + 1) << "one program was handed the page";
    // "<runner> <page> <read|unreadable|denied>"
    std::istringstream words(lines.back());
    std::string runner, page, read;
    words >> runner >> page >> read;
    EXPECT_EQ(runner, each.runner);
    EXPECT_EQ(std::filesystem::path(page).parent_path(), each.folder);
    EXPECT_EQ(handedBy.back(), each.handedBy);
    // In a sandbox's folder its own program reads it; in the runtime folder
    // only a program that may read anywhere does.
    EXPECT_EQ(read, each.folder != folder || runner == "browser" ? "read" : "denied");
    EXPECT_EQ(test::modeOf(each.folder), 0700u);
    EXPECT_EQ(test::modeOf(page), 0600u);
    EXPECT_EQ(test::decodeForwardingPage(test::fileContents(page)).script, address);
  }
  executor.advance(SecretLinkOpener::pageLifetime);
  for (const auto& each : {folder, flatpakFolder, snapFolder}) EXPECT_TRUE(std::filesystem::is_empty(each)) << each;
  for (const char* sandbox : {"org.example.Deleted", "org.example.Evil"})
    EXPECT_FALSE(std::filesystem::exists(home / ".var/app" / sandbox)) << "no page went into " << sandbox;
}

}  // namespace
}  // namespace halvora
