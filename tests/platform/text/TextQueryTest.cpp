#include "platform/text/TextQuery.h"

#include <gtest/gtest.h>

#include <string>

namespace halvora {
namespace {

struct Case {
  std::string query;
  std::string text;
  bool matches;
};

TEST(TextQueryTest, TrimsBlanksFoldsCaseAndKeepsAccents) {
  const Case cases[] = {
      {" \t ", "anything", true},              // blanks only: everything
      {" word ", "a wordy name", true},        // blanks around a word
      {"\u00A0word\u2003", "word", true},      // Unicode space separators trim too
      {"word\n", "word", false},               // a line break is part of the query
      {"word\n", "word\nnext", true},
      {"WORD", "a word", true},                // case
      {"straße", "STRASSE", true},             // full case folding
      {"e", "\u00E9t\u00E9", false},           // "é" does not match "e"
      {"\u00C9T\u00C9", "\u00E9t\u00E9", true},  // but matches its own capital
      {"in ner", "in ner space", true},        // inner blanks stay
      {"x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextQuery(c.query).matches(c.text), c.matches) << "query '" << c.query << "' text '" << c.text << "'";
  }
  EXPECT_TRUE(TextQuery(" \t").isEmpty());
  EXPECT_FALSE(TextQuery("\n").isEmpty());
}

}  // namespace
}  // namespace halvora
