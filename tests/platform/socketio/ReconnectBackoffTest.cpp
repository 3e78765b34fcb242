#include "platform/socketio/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvora {
namespace {

using Millis = ReconnectBackoff::Millis;

std::vector<long> waits(ReconnectBackoff& backoff, int count) {
  std::vector<long> found;
  for (int i = 0; i < count; ++i) found.push_back(static_cast<long>(backoff.next().count()));
  return found;
}

TEST(ReconnectBackoffTest, DoublesToTheCeilingWithinTheSpread) {
  struct Case {
    double random;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {0.5, {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}},  // no spread
      {0.0, {500, 1000, 2000, 4000, 8000, 15000, 15000, 15000}},    // -50 %
      {0.999999, {1500, 3000, 6000, 12000, 24000, 30000, 30000, 30000}},  // +50 %, capped
  };
  for (const Case& c : cases) {
    ReconnectBackoff backoff({}, [&] { return c.random; });
    EXPECT_EQ(waits(backoff, 8), c.expected) << c.random;
  }
}

TEST(ReconnectBackoffTest, ResetStartsOverAndLongOutagesStayAtTheCeiling) {
  ReconnectBackoff backoff({.first = Millis(1000), .ceiling = Millis(30000), .jitter = 0.5}, [] { return 0.5; });
  waits(backoff, 10'000);
  EXPECT_EQ(backoff.next(), Millis(30000));
  backoff.reset();
  EXPECT_EQ(backoff.next(), Millis(1000));
  EXPECT_EQ(backoff.next(), Millis(2000));
}

}  // namespace
}  // namespace halvora
