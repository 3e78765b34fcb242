#include "platform/text/AsciiCase.h"

#include <gtest/gtest.h>

namespace halvora {
namespace {

// Only A-Z and a-z change: the bytes of a UTF-8 letter, the characters next
// to the letters in ASCII ('@', '[', '`', '{') and a Latin-1 byte stay.
TEST(AsciiCaseTest, FoldsOnlyTheAsciiLetters) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"\xC3\x84pfel \xC3\xA4", "\xC3\x84pfel \xC3\xA4", "\xC3\x84PFEL \xC3\xA4"},
      {"caf\xE9", "caf\xE9", "CAF\xE9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiCase::lower(c.text), c.lower) << c.text;
    EXPECT_EQ(AsciiCase::upper(c.text), c.upper) << c.text;
  }
}

TEST(AsciiCaseTest, EqualityIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(AsciiCase::equalIgnoringCase("", ""));
  EXPECT_TRUE(AsciiCase::equalIgnoringCase("X-Device-Proof", "x-device-PROOF"));
  EXPECT_FALSE(AsciiCase::equalIgnoringCase("Date", "Dates"));
  EXPECT_FALSE(AsciiCase::equalIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
  EXPECT_FALSE(AsciiCase::equalIgnoringCase("\xC3\x84", "\xC3\xA4"));
}

}  // namespace
}  // namespace halvora
