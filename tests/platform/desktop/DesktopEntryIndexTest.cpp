#include "platform/desktop/DesktopEntryIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/desktop/DesktopLocale.h"
#include "support/ScopedEnv.h"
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
    write(system / "keysfirst.desktop", "Name=Keys first\n[Desktop Entry]\nType=Application\nName=Keys first\n");
    write(system / "weblink.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://127.0.0.1/\n");
    write(system / "nameless.desktop", "[Desktop Entry]\nType=Application\nName[de]=Namenlos\n");
    write(system / "othergroup.desktop", "[Extra]\nName=Other\n[Desktop Entry]\nType=Application\nName=Other\n");
    write(system / "notes.txt", "[Desktop Entry]\nType=Application\nName=Not an entry\n");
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
           // A hidden user entry deletes the system's; files that are no
           // application entries claim nothing; nor does an empty WM_CLASS.
           Case{"", "Mailer", "mailer", std::nullopt},
           Case{"", "Keysfirst", "keysfirst", std::nullopt},
           Case{"", "Weblink", "weblink", std::nullopt},
           Case{"de", "Nameless", "nameless", std::nullopt},
           Case{"", "Othergroup", "othergroup", std::nullopt},
           Case{"", "Notes", "notes", std::nullopt},
           Case{"", "Unknown", "unknown", std::nullopt},
           Case{"", "", "", std::nullopt},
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
