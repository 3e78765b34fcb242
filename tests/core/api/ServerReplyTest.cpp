#include "core/api/ServerReply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/api/APIError.h"
#include "core/api/ServerRemark.h"
#include "platform/json/JsonError.h"

namespace halvora {
namespace {

TEST(ServerReplyTest, ParseSessionReadsTheReplyByItsRules) {
  struct Row {
    const char* name;
    const char* reply;
    Session expected;
  };
  const Row rows[] = {
      {"data object is the root",
       R"({"data":{"access_token":"1|a","refresh_token":"r","expires_at":1.5e12,
                   "user":{"id":42,"email":"e@x","fullname":"Ada"}},"access_token":"outer"})",
       {.accessToken = "1|a", .refreshToken = "r", .userId = 42, .email = "e@x", .name = "Ada", .expiresAt = 1.5e12}},
      {"data that is a string leaves the outer object as root", R"({"data":"x","access_token":"1|a"})",
       {.accessToken = "1|a", .refreshToken = "1|a"}},
      {"refresh_token that is no string: the access token serves", R"({"access_token":"1|a","refresh_token":7})",
       {.accessToken = "1|a", .refreshToken = "1|a"}},
      {"empty fullname wins over name and becomes absent",
       R"({"access_token":"a","user":{"fullname":"","name":"Ada"}})", {.accessToken = "a", .refreshToken = "a"}},
      {"name taken when there is no fullname", R"({"access_token":"a","user":{"fullname":3,"name":"Ada"}})",
       {.accessToken = "a", .refreshToken = "a", .name = "Ada"}},
      {"full_name last", R"({"access_token":"a","user":{"full_name":"Ada F"}})",
       {.accessToken = "a", .refreshToken = "a", .name = "Ada F"}},
      {"mistyped fields are absent, not errors",
       R"({"access_token":"a","expires_at":"1700","user":{"id":"42","email":5}})",
       {.accessToken = "a", .refreshToken = "a"}},
      {"expires_at 0 is kept", R"({"access_token":"a","expires_at":0})",
       {.accessToken = "a", .refreshToken = "a", .expiresAt = 0.0}},
      {"user that is no object", R"({"access_token":"a","user":[1]})", {.accessToken = "a", .refreshToken = "a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Session s = ServerReply::parseSession(row.reply);
    EXPECT_EQ(s.accessToken, row.expected.accessToken);
    EXPECT_EQ(s.refreshToken, row.expected.refreshToken);
    EXPECT_EQ(s.userId, row.expected.userId);
    EXPECT_EQ(s.email, row.expected.email);
    EXPECT_EQ(s.name, row.expected.name);
    EXPECT_EQ(s.expiresAt, row.expected.expiresAt);
  }
}

TEST(ServerReplyTest, ParseSessionFailures) {
  // Not JSON at all: the reader's own error.
  for (const char* reply : {"", "<html>"}) EXPECT_THROW(ServerReply::parseSession(reply), JsonError) << reply;
  // JSON, but no session in it.
  for (const char* reply : {"[1]", R"("x")", R"({"data":{"token":"a"}})", R"({"access_token":5})"}) {
    try {
      ServerReply::parseSession(reply);
      ADD_FAILURE() << reply;
    } catch (const APIError& e) {
      EXPECT_EQ(e.kind(), APIError::Kind::decode) << reply;
    }
  }
}

TEST(ServerReplyTest, RemarkIsTheTopLevelStringOnly) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {R"({"remark":"proof_retry"})", "proof_retry"},
      {R"({"data":{"remark":"banned"}})", std::nullopt},
      {R"({"remark":1})", std::nullopt},
      {R"(["remark"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, remark] : rows) EXPECT_EQ(ServerReply::remark(body), remark) << body;
  EXPECT_TRUE(ServerReply::isProofRetry(R"({"remark":"proof_retry"})"));
  EXPECT_FALSE(ServerReply::isProofRetry(R"({"remark":"Proof_Retry"})"));
}

// A field of the expected type is read; a missing, null or mistyped one, or
// one asked of a value that is no object, is absent.
TEST(ServerReplyTest, LenientFieldReaders) {
  using ServerReply::Json;
  const Json object = Json::parse(R"({"s":"text","i":12,"f":12.0,"h":12.5,"n":null,"o":{"k":1},"a":[1],"b":true})");
  EXPECT_EQ(ServerReply::stringField(object, "s"), "text");
  EXPECT_EQ(ServerReply::integralField(object, "i"), 12);
  EXPECT_EQ(ServerReply::integralField(object, "f"), 12);
  EXPECT_EQ(ServerReply::numberField(object, "h"), 12.5);
  EXPECT_EQ(ServerReply::objectField(object, "o"), &object.at("o"));
  for (const char* key : {"n", "missing", "a", "b"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(ServerReply::stringField(object, key));
    EXPECT_FALSE(ServerReply::integralField(object, key));
    EXPECT_FALSE(ServerReply::numberField(object, key));
    EXPECT_EQ(ServerReply::objectField(object, key), nullptr);
  }
  EXPECT_FALSE(ServerReply::stringField(object, "i"));
  EXPECT_FALSE(ServerReply::integralField(object, "h"));
  EXPECT_FALSE(ServerReply::numberField(object, "s"));
  EXPECT_EQ(ServerReply::objectField(object, "s"), nullptr);
  EXPECT_FALSE(ServerReply::stringField(Json::array({"s"}), "s"));
  EXPECT_EQ(ServerReply::objectField(Json("o"), "o"), nullptr);
}

TEST(ServerReplyTest, ObjectAndPayload) {
  using ServerReply::Json;
  for (const char* body : {"", "not json", "[1]", R"("x")", "7"}) EXPECT_FALSE(ServerReply::parseObject(body)) << body;
  const std::pair<const char*, Json> rows[] = {
      {R"({"data":{"k":1},"k":2})", Json{{"k", 1}}},
      {R"({"data":[1],"k":2})", Json{{"data", {1}}, {"k", 2}}},
      {R"({"k":2})", Json{{"k", 2}}},
  };
  for (const auto& [body, expected] : rows) {
    const std::optional<Json> reply = ServerReply::parseObject(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_EQ(ServerReply::payload(*reply), expected) << body;
  }
}

TEST(ServerReplyTest, RemarksThatRefuseTheSession) {
  struct Row {
    std::optional<std::string> remark;
    bool authentication, refusesRefresh;
  };
  const Row rows[] = {
      {"unauthenticated", true, true}, {"session_revoked", true, true}, {"session_missing", true, true},
      {"banned", false, true},         {"proof_retry", false, false},   {"Banned", false, false},
      {std::nullopt, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ServerRemark::isAuthentication(row.remark), row.authentication) << row.remark.value_or("(none)");
    EXPECT_EQ(ServerRemark::refusesRefresh(row.remark), row.refusesRefresh) << row.remark.value_or("(none)");
  }
}

}  // namespace
}  // namespace halvora
