#include "platform/desktop/DesktopEntryIndex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <string>

#include "platform/desktop/DesktopLocale.h"
#include "platform/fs/Syscalls.h"
#include "support/PlantedFifo.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {

void PrintTo(const DesktopEntryIndex::Application& application, std::ostream* out) {
  *out << application.id << " \"" << application.name << "\"";
}

namespace {

using Application = DesktopEntryIndex::Application;

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A user's data folder over a system one, with entries that claim windows
// each way there is, and files that must not claim any.
class DesktopEntryIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto system = folder / "system" / "applications";
    const auto user = folder / "user" / "applications";
    write(system / "org.example.Terminal.desktop",
          "# comment\n[Desktop Entry]\nType=Application\nName=Terminal\nName[de]=Terminal-Programm\n"
          "Name[de_AT]=Terminal (AT)\nName[sr@latin]=Terminal latinica\nName[fr]=\n"
          "StartupWMClass=Example-terminal\n"
          "[Desktop Action new-window]\nName=New Window\nName[pt]=Nova janela\n");
    // Its id equals the class the terminal's StartupWMClass claims.
    write(system / "example-terminal.desktop", "[Desktop Entry]\nType=Application\nName=Old terminal\n");
    write(system / "firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\n");
    write(user / "firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName = My\\sBrowser\n");
    write(system / "vendor" / "sketch.desktop", "[Desktop Entry]\nName=Sketchbook\nType=Application\n");
    write(system / "paint.desktop", "[Desktop Entry]\nType=Application\nName=Paint\nStartupWMClass=paint-main\n");
    write(system / "mailer.desktop", "[Desktop Entry]\nType=Application\nName=Mail\n");
    write(user / "mailer.desktop", "[Desktop Entry]\nType=Application\nName=Mail\nHidden=true\n");
    // Hidden is a boolean as GLib reads one: 1 is true, 0 false.
    write(system / "calendar.desktop", "[Desktop Entry]\nType=Application\nName=Calendar\n");
    write(user / "calendar.desktop", "[Desktop Entry]\nType=Application\nName=Calendar\nHidden=1\n");
    write(user / "clock.desktop", "[Desktop Entry]\nType=Application\nName=Clock\nHidden=0\n");
    write(user / "player.desktop", "[Desktop Entry]\nType=Application\nName=Player\nHidden = false\n");
    write(system / "keysfirst.desktop", "Name=Keys first\n[Desktop Entry]\nType=Application\nName=Keys first\n");
    write(system / "weblink.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://127.0.0.1/\n");
    write(system / "nameless.desktop", "[Desktop Entry]\nType=Application\nName[de]=Namenlos\n");
    write(system / "othergroup.desktop", "[Extra]\nName=Other\n[Desktop Entry]\nType=Application\nName=Other\n");
    write(system / "notes.txt", "[Desktop Entry]\nType=Application\nName=Not an entry\n");
    // Names as a hostile or careless entry may give them.
    write(system / "controls.desktop",
          "[Desktop Entry]\nType=Application\nName=Bell\a Esc\x1b[0m Del\x7f Next\xc2\x85 Tab\\tLine\\n.\n");
    write(system / "bidi.desktop",
          "[Desktop Entry]\nType=Application\nName=\u202Egnp.exe\u202C and \u2067x\u2069\u200E\u061C\u200B\uFEFF\n");
    write(system / "long.desktop", "[Desktop Entry]\nType=Application\nName=a" + repeat("\u00e9", 300) + "\n");
    write(system / "viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=\x1b\u202E\n");
    write(system / "silent.desktop", "[Desktop Entry]\nType=Application\nName=\a\\n\u3164\U000E0020\n");
    // Installed as a link to the entry elsewhere, as sandboxed applications' are.
    write(folder / "exports" / "org.example.Sandboxed.desktop", "[Desktop Entry]\nType=Application\nName=Boxed\n");
    std::filesystem::create_symlink(folder / "exports" / "org.example.Sandboxed.desktop",
                                    system / "org.example.Sandboxed.desktop");
  }

  std::optional<Application> find(const std::string& locale, const std::string& windowClass,
                                  const std::string& instance) {
    DesktopEntryIndex index({folder / "user", folder / "system"}, DesktopLocale::keysFor(locale));
    return index.find(windowClass, instance);
  }

  test::TempDir folder;
};

TEST_F(DesktopEntryIndexTest, FindsTheEntryThatClaimsAWindowInTheUsersLanguage) {
  struct Case {
    const char* locale;
    const char* windowClass;
    const char* instance;
    std::optional<Application> expected;
  };
  const Application terminal{"org.example.Terminal", "Terminal"};
  for (const Case& c : {
           // StartupWMClass, ignoring case, before an id equal to the class.
           Case{"", "Example-terminal", "example-terminal", terminal},
           Case{"C", "EXAMPLE-TERMINAL", "", terminal},
           // StartupWMClass matched by the instance.
           Case{"", "Paint", "paint-main", Application{"paint", "Paint"}},
           // The file's id matched by the class, the user's entry masking the system's.
           Case{"", "Firefox-esr", "Navigator", Application{"firefox-esr", "My Browser"}},
           // An entry of a vendor folder, by its id matched by the instance.
           Case{"", "Sketch", "vendor-sketch", Application{"vendor-sketch", "Sketchbook"}},
           // Locale variants: the best key the entry has; the encoding is ignored;
           // an empty translation and a language the entry lacks fall back to Name.
           Case{"de_AT.UTF-8", "Example-terminal", "", Application{"org.example.Terminal", "Terminal (AT)"}},
           Case{"de_CH.UTF-8", "Example-terminal", "", Application{"org.example.Terminal", "Terminal-Programm"}},
           Case{"sr_RS@latin", "Example-terminal", "", Application{"org.example.Terminal", "Terminal latinica"}},
           Case{"fr_FR.UTF-8", "Example-terminal", "", terminal},
           // An action's name is no name of the application.
           Case{"pt_PT", "Example-terminal", "", terminal},
           // A hidden user entry (true or 1) deletes the system's, one not
           // hidden (false or 0) does not; files that are no
           // application entries claim nothing; nor does an empty WM_CLASS.
           Case{"", "Mailer", "mailer", std::nullopt},
           Case{"", "Calendar", "calendar", std::nullopt},
           Case{"", "Clock", "clock", Application{"clock", "Clock"}},
           Case{"", "Player", "player", Application{"player", "Player"}},
           Case{"", "Keysfirst", "keysfirst", std::nullopt},
           Case{"", "Weblink", "weblink", std::nullopt},
           Case{"de", "Nameless", "nameless", std::nullopt},
           Case{"", "Othergroup", "othergroup", std::nullopt},
           Case{"", "Notes", "notes", std::nullopt},
           Case{"", "Unknown", "unknown", std::nullopt},
           Case{"", "", "", std::nullopt},
           // Names lose control characters, marks that reorder text and
           // characters that show nothing, and are cut to 256 bytes at a
           // character's end; a translation of such characters only falls
           // back to Name, a Name of them only is none.
           Case{"", "Controls", "", Application{"controls", "Bell Esc[0m Del Next TabLine."}},
           Case{"", "Bidi", "", Application{"bidi", "gnp.exe and x"}},
           Case{"", "Long", "", Application{"long", "a" + repeat("\u00e9", 127)}},
           Case{"de", "Viewer", "", Application{"viewer", "Viewer"}},
           Case{"", "Silent", "silent", std::nullopt},
           Case{"", "org.example.Sandboxed", "", Application{"org.example.Sandboxed", "Boxed"}},
       }) {
    EXPECT_EQ(find(c.locale, c.windowClass, c.instance), c.expected)
        << c.locale << " " << c.windowClass << " " << c.instance;
  }
}

TEST_F(DesktopEntryIndexTest, ReadsTheFoldersAgainOnlyAfterTheyChange) {
  // The user's applications/ does not exist yet.
  std::filesystem::remove_all(folder / "user" / "applications");
  DesktopEntryIndex index({folder / "user", folder / "system"}, {});
  EXPECT_EQ(index.find("Firefox-esr", ""), (Application{"firefox-esr", "Firefox ESR"}));

  write(folder / "user" / "applications" / "firefox-esr.desktop",
        "[Desktop Entry]\nType=Application\nName=Mine\n");
  EXPECT_EQ(index.find("Firefox-esr", ""), (Application{"firefox-esr", "Mine"}));
  write(folder / "system" / "applications" / "vendor" / "new.desktop",
        "[Desktop Entry]\nType=Application\nName=New\n");
  EXPECT_EQ(index.find("", "vendor-new"), (Application{"vendor-new", "New"}));
  write(folder / "system" / "applications" / "vendor" / "new.desktop",
        "[Desktop Entry]\nType=Application\nName=Renamed\n");
  EXPECT_EQ(index.find("", "vendor-new"), (Application{"vendor-new", "Renamed"}));
  std::filesystem::remove_all(folder / "user" / "applications");
  EXPECT_EQ(index.find("Firefox-esr", ""), (Application{"firefox-esr", "Firefox ESR"}));
}

// An entry that is a FIFO when read, though a file when its folder was
// listed, with a writer that never closes it: the reading passes it over at
// once and goes on to the entries after it.
TEST_F(DesktopEntryIndexTest, AnEntrySwappedForAFifoAfterTheListingIsPassedOver) {
  const std::filesystem::path swapped = folder / "system" / "applications" / "example-terminal.desktop";
  std::optional<test::PlantedFifo> fifo;
  bool planted = false;
  test::ScopedSyscalls calls;
  calls.table.open = [&](const char* path, int flags, mode_t mode) {
    if (path == swapped && !fifo) {
      std::filesystem::remove(swapped);
      planted = fifo.emplace(swapped, "[Desktop Entry]\nType=Application\nName=Planted\n").planted();
    }
    return Syscalls::real().open(path, flags, mode);
  };
  DesktopEntryIndex index({folder / "user", folder / "system"}, {});

  auto found = std::async(std::launch::async, [&index] { return index.find("Sketch", "vendor-sketch"); });
  const bool returned = found.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (fifo) fifo->close();  // lets a reader that waits on it go on
  EXPECT_TRUE(returned);
  ASSERT_TRUE(planted);
  EXPECT_EQ(found.get(), (Application{"vendor-sketch", "Sketchbook"}));
}

TEST(DesktopLocaleTest, TheMessagesLocaleIsTheFirstSetOfLcAllLcMessagesAndLang) {
  test::ScopedEnv all("LC_ALL", "");
  test::ScopedEnv messages("LC_MESSAGES", "de_AT.UTF-8");
  test::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(DesktopLocale::messagesLocale(), "de_AT.UTF-8");
  test::ScopedEnv allSet("LC_ALL", "sr_RS@latin");
  EXPECT_EQ(DesktopLocale::messagesLocale(), "sr_RS@latin");
  EXPECT_EQ(DesktopLocale::keysFor("sr_RS.UTF-8@latin"),
            (std::vector<std::string>{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
}

}  // namespace
}  // namespace halvora
