#include "platform/text/PercentEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace halvora {
namespace {

// A REST path and a file's path for its file:// URL both go through this:
// what the URL syntax gives a meaning of its own ("%", "?", "#", a blank),
// controls and every byte of a UTF-8 character are escaped; the rest stays.
TEST(PercentEncodingTest, APathKeepsWhatAPathMayHoldAndEscapesTheRest) {
  struct Case {
    std::string path, encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/tasks/-3/move:x@y", "/tasks/-3/move:x@y"},
      {"!$&'()*+,;=", "!$&'()*+,;="},
      {" %?#[]\"<>\\^`{|}", "%20%25%3F%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
      {"caf\xC3\xA9 \xFF", "caf%C3%A9%20%FF"},
      {"/home/ada/.var/app/x/links/link-a b.html", "/home/ada/.var/app/x/links/link-a%20b.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncoding::encodePath(c.path), c.encoded) << c.path;

  // Every byte: kept as it is, or as "%" and two upper-case hex digits.
  int kept = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string encoded = PercentEncoding::encodePath(one);
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
    EXPECT_TRUE(encoded == one || encoded == escaped) << byte;
    kept += encoded == one;
  }
  EXPECT_EQ(kept, 66 + 14) << "the unreserved characters, the sub-delimiters, \":\", \"@\" and \"/\"";
}

}  // namespace
}  // namespace halvora
