#include "platform/desktop/DesktopFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvora {
namespace {

using Keys = DesktopFile::Keys;

TEST(DesktopFileTest, ReadsAGroupsKeysAsTheDesktopsWriteThem) {
  struct Case {
    std::string text;
    std::optional<Keys> keys;  // of "[Default Applications]"
  };
  const Case cases[] = {
      {"[Default Applications]\ntext/html=a.desktop;\n", Keys{{"text/html", "a.desktop;"}}},
      // Blanks around "=" and at the ends, CRLF line ends, comments.
      {"# mine\r\n[Default Applications]\r\n  text/html = a.desktop; \r\n\r\nx-scheme-handler/https\t=b.desktop\r\n",
       Keys{{"text/html", "a.desktop;"}, {"x-scheme-handler/https", "b.desktop"}}},
      // Escapes undone; a list's "\;" keeps its backslash.
      {"[Default Applications]\nk=a\\sb\\tc\\\\d\\;e\\n\n", Keys{{"k", "a b\tc\\d\\;e\n"}}},
      // The first value of a repeated key; the group ends at the next one,
      // wherever it stands.
      {"[Added Associations]\nk=added\n[Default Applications]\nk=first\nk=second\n[Removed Associations]\nk=gone\n",
       Keys{{"k", "first"}}},
      {"[Added Associations]\nk=added\n", std::nullopt},
      {"[Default Applications\nk=unclosed\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& each : cases) EXPECT_EQ(DesktopFile::group(each.text, "Default Applications"), each.keys) << each.text;
}

TEST(DesktopFileTest, AnEntrysKeysAreThoseOfItsDesktopEntryGroupWhichComesFirst) {
  struct Case {
    std::string text;
    std::optional<Keys> keys;
  };
  const Case cases[] = {
      {"# an entry\n[Desktop Entry]\r\nName = Web\\sBrowser \r\nExec=web %u\n[Desktop Action new]\nExec=web --new\n",
       Keys{{"Name", "Web Browser"}, {"Exec", "web %u"}}},
      {"[Desktop Entry]\n", Keys{}},
      {"Name=Keys first\n[Desktop Entry]\nName=Web\n", std::nullopt},
      {"[Extra]\nName=Other\n[Desktop Entry]\nName=Web\n", std::nullopt},
      {"no group\n", std::nullopt},
  };
  for (const Case& each : cases) EXPECT_EQ(DesktopFile::entry(each.text), each.keys) << each.text;
}

}  // namespace
}  // namespace halvora
