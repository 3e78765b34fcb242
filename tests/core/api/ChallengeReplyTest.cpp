#include "core/api/ChallengeReply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/FakeClock.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

TEST(ChallengeReplyTest, FieldsAndLifetime) {
  test::FakeClock clock;
  const WallTime now = clock.now();
  struct Row {
    const char* body;
    std::optional<double> serverTs;
    bool hasChallenge;
    Nanos lifetime;
  };
  const Row rows[] = {
      {R"({"data":{"challenge_id":"c","nonce":"n","expires_in":30,"server_ts":1768471200}})", 1768471200, true, 30s},
      {R"({"challenge_id":"c","nonce":"n"})", std::nullopt, true, 20s},
      {R"({"data":[],"challenge_id":"c","nonce":"n","expires_in":2.5})", std::nullopt, true, 2500ms},
      {R"({"challenge_id":"c","nonce":"n","expires_in":0})", std::nullopt, true, 1s},
      {R"({"challenge_id":"c","nonce":"n","expires_in":"30"})", std::nullopt, true, 20s},
      // The clock offset moves even without a usable challenge.
      {R"({"challenge_id":"c","server_ts":1768471200})", 1768471200, false, {}},
      {R"({"challenge_id":1,"nonce":"n","server_ts":0})", std::nullopt, false, {}},
      {R"([{"challenge_id":"c","nonce":"n"}])", std::nullopt, false, {}},
      {"not json", std::nullopt, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const ChallengeReply reply = ChallengeReply::parse(row.body, now);
    EXPECT_EQ(reply.serverTs, row.serverTs);
    ASSERT_EQ(reply.challenge.has_value(), row.hasChallenge);
    if (!reply.challenge) continue;
    EXPECT_EQ(reply.challenge->id, "c");
    EXPECT_EQ(reply.challenge->nonce, "n");
    EXPECT_EQ(reply.challenge->expiresAt - now, row.lifetime);
  }
}

}  // namespace
}  // namespace halvora
