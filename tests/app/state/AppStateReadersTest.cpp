#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/state/AppState.h"

namespace halvora {
namespace {

using nlohmann::json;

// nullopt stands for an absent value.
const json* arg(const std::optional<json>& value) { return value ? &*value : nullptr; }

const std::optional<json> absent;

TEST(AppStateReadersTest, BoolFrom) {
  const std::pair<std::optional<json>, bool> cases[] = {
      {json(true), true},       {json(false), false},    {json("TRUE"), true},  {json("True"), true},
      {json("1"), true},        {json("2"), false},      {json("yes"), false},  {json(" true"), false},
      {json("0"), false},       {json(""), false},       {json(2), true},       {json(0), false},
      {json(0.0), false},       {json(0.5), true},       {json::array(), true}, {json::object(), true},
      {json(nullptr), true},    {absent, true},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(AppState::boolFrom(arg(value)), expected) << (value ? value->dump() : "absent");
  }
}

TEST(AppStateReadersTest, OptionalIntAndIntFrom) {
  struct Case {
    std::optional<json> value;
    std::optional<std::int64_t> optionalInt;
    std::int64_t intFrom;
  };
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {json(42), 42, 42},
      {json("42"), 42, 42},
      {json("+7"), 7, 7},
      {json("-0"), 0, 0},
      {json("4.5"), std::nullopt, 4},
      {json("-4.5"), std::nullopt, -4},
      {json(" 42"), std::nullopt, 0},
      {json("9223372036854775807"), max, max},
      {json("-9223372036854775808"), min, min},
      {json("9223372036854775808"), std::nullopt, 0},  // one past the largest: the real reading overflows too
      {json(7.99), 7, 7},
      {json(-4.9), -4, -4},
      {json("12.9"), std::nullopt, 12},
      {json("1e3"), std::nullopt, 1000},
      {json("1e400"), std::nullopt, 0},
      {json(std::nan("")), std::nullopt, 0},
      {json(std::numeric_limits<double>::infinity()), std::nullopt, 0},
      {json(9223372036854775808.0), std::nullopt, 0},  // 2^63
      {json(std::numeric_limits<std::uint64_t>::max()), std::nullopt, 0},
      {json("true"), std::nullopt, 0},
      {json("abc"), std::nullopt, 0},
      {json(""), std::nullopt, 0},
      {json("+"), std::nullopt, 0},
      {json("1_000"), std::nullopt, 0},
      {json(true), std::nullopt, 0},  // a JSON boolean is not a number here
      {json::object(), std::nullopt, 0},
      {json::array(), std::nullopt, 0},
      {json(nullptr), std::nullopt, 0},
      {absent, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::string shown = c.value ? c.value->dump() : "absent";
    EXPECT_EQ(AppState::optionalInt(arg(c.value)), c.optionalInt) << shown;
    EXPECT_EQ(AppState::intFrom(arg(c.value)), c.intFrom) << shown;
  }
}

TEST(AppStateReadersTest, EpochOf) {
  const std::pair<std::optional<std::string>, double> cases[] = {
      {"1970-01-01T00:01:40Z", 100},
      {"1970-01-01 00:01:40", 100},
      {" \n1970-01-01 00:01:40\t\n", 100},
      {"2024-03-05T23:30:00Z", 1709681400},
      {"1970-01-01T00:01:40.000Z", 0},
      {"1970-01-01T00:01:40+02:00", 0},
      {"1970-01-01", 0},
      {"1970-01-01X00:01:40", 0},
      {"", 0},
      {std::nullopt, 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(AppState::epochOf(text), expected) << text.value_or("absent");
  }
}

TEST(AppStateTimeTextsTest, FormatShortAndIdlePhrase) {
  struct Case {
    std::int64_t seconds;
    const char* format;
    const char* formatShort;
    const char* phrase;
  };
  const Case cases[] = {
      {-5, "00:00:00", "00:00", "0s"},          {0, "00:00:00", "00:00", "0s"},
      {1, "00:00:01", "< 1m", "1s"},            {59, "00:00:59", "< 1m", "59s"},
      {60, "00:01:00", "00:01", "1m 0s"},       {119, "00:01:59", "00:01", "1m 59s"},
      {3599, "00:59:59", "00:59", "59m 59s"},   {3600, "01:00:00", "01:00", "1h 0m 0s"},
      {3661, "01:01:01", "01:01", "1h 1m 1s"},  {90000, "25:00:00", "25:00", "25h 0m 0s"},
      {360000, "100:00:00", "100:00", "100h 0m 0s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppState::format(c.seconds), c.format) << c.seconds;
    EXPECT_EQ(AppState::formatShort(c.seconds), c.formatShort) << c.seconds;
    EXPECT_EQ(AppState::idleDurationPhrase(c.seconds), c.phrase) << c.seconds;
  }
}

}  // namespace
}  // namespace halvora
