#include "platform/json/JsonFields.h"

#include <gtest/gtest.h>

#include <string>

namespace halvora {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonFieldsTest, ParseRefusesTextsNestedPastTheLimit) {
  const std::size_t limit = JsonFields::kMaxNestingDepth;
  struct Row {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Row rows[] = {
      {"arrays at the limit", nested(limit), true},
      {"arrays one past the limit", nested(limit + 1), false},
      {"objects and arrays mixed past the limit", "{\"a\":" + nested(limit) + "}", false},
      {"brackets inside a string do not count", nested(limit - 1, "\"" + std::string(500, '[') + "\""), true},
      {"an escaped quote does not end the string", nested(limit - 1, R"("\"[[[[")"), true},
      {"siblings do not add up", "[" + nested(limit - 1) + "," + nested(limit - 1) + "]", true},
      // A million levels: parsed, this costs hundreds of megabytes, and a copy
      // of the tree overflows the stack.
      {"a million levels", nested(1'000'000), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.accepted) {
      EXPECT_NO_THROW(JsonFields::parse(row.text));
    } else {
      EXPECT_THROW(JsonFields::parse(row.text), JsonError);
    }
  }
}

}  // namespace
}  // namespace halvora
