#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

namespace halvora {
namespace {

TEST(Utf8Test, ValidityFollowsWellFormedSequences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated two-byte sequence
      {"\xC0\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},      // UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8::isValid(c.text), c.valid) << c.text;
}

TEST(Utf8Test, ReplacesEachInvalidByteAndKeepsTheRest) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"line\nbreak \xE2\x82\xAC kept", "line\nbreak \xE2\x82\xAC kept"},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},  // truncated three-byte sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong '/'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8::replaceInvalid(c.in), c.out);
    EXPECT_TRUE(Utf8::isValid(Utf8::replaceInvalid(c.in)));
  }
}

TEST(Utf8Test, EscapesEverythingThatCouldBreakALine) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"one\ntwo", "one\\ntwo"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0esc\x1b del\x7f", 13), "nul\\x00esc\\x1B del\\x7F"},
      {"nel\xC2\x85 ls\xE2\x80\xA8", "nel\\u0085 ls\\u2028"},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
      {"C:\\path \xE2\x82\xAC kept", "C:\\path \xE2\x82\xAC kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8::escapeControls(c.in), c.out);
}

TEST(Utf8Test, TrimsWhiteSpaceAndLineBreaksAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Write report \n", "Write report"},
      {" \t\r\n ", ""},
      {"", ""},
      {"\xC2\xA0no\xE2\x80\x83" "break\xE3\x80\x80", "no\xE2\x80\x83" "break"},  // NBSP, em space, ideographic
      {"\xE2\x80\xA8line\xC2\x85", "line"},                             // line separator, next line
      {"\xE2\x80\x8Bzero width", "\xE2\x80\x8Bzero width"},              // not white space
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8::trimWhitespace(c.in), c.out) << c.in;
}

TEST(Utf8Test, CutsNeverSplitASequence) {
  const std::string text = "ab\xE2\x82\xAC\xF0\x9F\x98\x80";  // a b € 😀
  EXPECT_EQ(Utf8::firstCodePoints(text, 0), "");
  EXPECT_EQ(Utf8::firstCodePoints(text, 3), "ab\xE2\x82\xAC");
  EXPECT_EQ(Utf8::firstCodePoints(text, 10), text);
  EXPECT_EQ(Utf8::lastCodePoints(text, 0), "");
  EXPECT_EQ(Utf8::lastCodePoints(text, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8::lastCodePoints(text, 2), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8::lastCodePoints(text, 10), text);
}

TEST(Utf8Test, VisibleTextLosesWhatHidesOrRewritesTheTextAndIsCutAtACharacter) {
  struct Case {
    std::string in;
    std::size_t maxBytes;
    std::string out;
  };
  const Case cases[] = {
      {"Gr\u00fc\u00dfe \u20ac \U0001F600", 64, "Gr\u00fc\u00dfe \u20ac \U0001F600"},
      // Controls: C0, DEL, C1.
      {"a\tb\nc\x1b[0md\x7f" "e\u0085f", 64, "abc[0mdef"},
      // The marks that reorder text.
      {"\u202Egnp.exe\u202C \u2067x\u2069\u200E\u200F\u061C\u202A\u202D", 64, "gnp.exe x"},
      // The invisible ones.
      {"w\u200Bo\u2060r\uFEFFd\u00AD" "s\u2028\u2029", 64, "words"},
      {"\u115F\u1160\u3164\uFFA0Hangul", 64, "Hangul"},
      {"tag\U000E0001\U000E0067\U000E007F", 64, "tag"},
      // Joiners that shape scripts and emoji stay.
      {"\u0645\u06CC\u200C\u062E\U0001F468\u200D\U0001F469", 64,
       "\u0645\u06CC\u200C\u062E\U0001F468\u200D\U0001F469"},
      // An invalid byte shows as U+FFFD.
      {"bad\xFF", 64, "bad\xEF\xBF\xBD"},
      // Cut at the last whole character within the bytes; hidden ones take none.
      {"ab\u20ac", 4, "ab"},
      {"\u200Bab\u20ac", 5, "ab\u20ac"},
      {"abc", 0, ""},
  };
  for (const Case& each : cases) EXPECT_EQ(Utf8::visibleText(each.in, each.maxBytes), each.out) << each.in;
}

}  // namespace
}  // namespace halvora
