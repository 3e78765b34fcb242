#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using nlohmann::json;
using test::Answer;
using test::APIClientHarness;
using test::numberedSession;
using test::outcome;
using test::Recorded;
using test::TestApiServer;

const std::string kEnded = "Your session has ended. Please sign in again.";

std::string everyByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Text a careless parser would take for a delimiter, a part header or the
// close of the body.
const std::string kLookalikes =
    "\r\n------HalvoraBoundary00000000-0000-0000-0000-000000000000\r\n"
    "Content-Disposition: form-data; name=\"forged\"\r\n\r\nforged"
    "\r\n------HalvoraBoundary00000000-0000-0000-0000-000000000000--\r\n";

const std::map<std::string, std::string> kFields = {
    {"task_id", "-17"},
    {"taken_at", "2026-01-15 10:00:00"},
    {"note", "say \"hi\"\r\nline two\nzählen 日本"},
    {"lookalike", kLookalikes},
};

// A part as the server's own multipart parser saw it: file name, content
// type and content, by part name.
using SeenParts = std::map<std::string, std::tuple<std::string, std::string, std::string>>;

SeenParts seenParts(const Recorded& request) {
  SeenParts seen;
  for (const auto& part : request.formParts) {
    EXPECT_TRUE(seen.emplace(part.name, std::tuple{part.fileName, part.contentType, part.content}).second)
        << "part " << part.name << " seen twice";
  }
  return seen;
}

// Through the verifying server: the upload carries a proof the server
// accepts, and the server's parser finds every field and the file exactly,
// whatever quotes, line breaks, non-ASCII text or boundary lookalikes they
// hold. A file name cannot close its quoted parameter: its quote and line
// break arrive percent-encoded, the rest as given.
TEST(APIClientMultipartIntegrationTest, ServerParsesEveryFieldAndTheFile) {
  APIClientHarness h({.server = APIClientHarness::Server::verifying});
  h.api.handleProtected("POST", "tracks/screenshot",
                        [](const TestApiServer::Request&) { return Answer{.body = R"({"id":5})"}; });
  h.client.login("ada@example.com", "pw");
  const std::string file = everyByte() + kLookalikes + "\r\n--";

  EXPECT_EQ(h.client.postProtectedMultipart("tracks/screenshot", kFields, "screenshot", "shot \"1\"\r\nü.webp", file,
                                            "image/webp"),
            R"({"id":5})");

  const auto uploads = h.requestsTo("/api/tracks/screenshot");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(h.api.proofFailures().empty());
  EXPECT_TRUE(uploads[0].header("Content-Type").value_or("").starts_with("multipart/form-data; boundary=----HalvoraBoundary"));
  EXPECT_EQ(uploads[0].header("Authorization"), "Bearer " + h.client.sessionToken().value());
  SeenParts expected;
  for (const auto& [name, value] : kFields) expected[name] = {"", "", value};
  expected["screenshot"] = {"shot %221%22%0D%0Aü.webp", "image/webp", file};
  EXPECT_EQ(seenParts(uploads[0]), expected);
}

// The upload heals only a proof retry; everything else the server says is
// the caller's: no refresh, no forced logout, no report.
TEST(APIClientMultipartIntegrationTest, AnswersAndTheProofRetryHeal) {
  struct Row {
    const char* name;
    std::vector<Answer> answers;
    std::optional<Answer> refresh{};
    // Expected:
    std::string result;
    std::size_t refreshes = 0;
    std::vector<std::string> reports{};
    std::vector<std::string> forcedLogouts{};
  };
  const Row rows[] = {
      {.name = "2xx returns the body", .answers = {{.body = R"({"id":5})"}}, .result = R"(ok {"id":5})"},
      {.name = "banned on a 2xx is still a success",
       .answers = {{.body = R"({"remark":"banned"})"}},
       .result = R"(ok {"remark":"banned"})"},
      {.name = "401 thrown without a refresh", .answers = {{.status = 401}}, .result = "http 401"},
      {.name = "403 session_revoked thrown without a refresh",
       .answers = {{.status = 403, .body = R"({"remark":"session_revoked"})"}},
       .result = "http 403"},
      {.name = "500 thrown unreported", .answers = {{.status = 500}}, .result = "http 500"},
      {.name = "428 of another remark is no proof retry",
       .answers = {{.status = 428, .body = R"({"remark":"other"})"}},
       .result = "http 428"},
      {.name = "proof retry heals with a new token, challenge and boundary",
       .answers = {{.status = 428, .body = R"({"remark":"proof_retry"})"}, {.body = "{}"}},
       .result = "ok {}",
       .refreshes = 1},
      {.name = "a second proof retry is thrown",
       .answers = {{.status = 428, .body = R"({"remark":"proof_retry"})"},
                   {.status = 428, .body = R"({"remark":"proof_retry"})"}},
       .result = "http 428",
       .refreshes = 1},
      {.name = "proof retry whose refresh is refused",
       .answers = {{.status = 428, .body = R"({"remark":"proof_retry"})"}},
       .refresh = Answer{.status = 403},
       .result = "http 428",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    for (const Answer& answer : row.answers) h.server.script("POST", "/api/tracks/screenshot", answer);
    if (row.refresh) h.server.script("POST", "/api/auth/refresh", *row.refresh);

    std::string body;
    std::string result = outcome([&] {
      body = h.client.postProtectedMultipart("tracks/screenshot", kFields, "screenshot", "shot.webp", everyByte(),
                                             "image/webp");
    });
    if (result == "ok") result += " " + body;
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), row.refreshes);
    EXPECT_EQ(h.reportKinds(), row.reports);
    EXPECT_EQ(h.forcedLogouts(), row.forcedLogouts);

    const auto attempts = h.requestsTo("/api/tracks/screenshot");
    ASSERT_EQ(attempts.size(), row.answers.size());
    std::vector<std::string> contentTypes;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i));
      SeenParts expected;
      for (const auto& [name, value] : kFields) expected[name] = {"", "", value};
      expected["screenshot"] = {"shot.webp", "image/webp", everyByte()};
      EXPECT_EQ(seenParts(attempts[i]), expected);
      contentTypes.push_back(attempts[i].header("Content-Type").value_or(""));
      const json proof = APIClientHarness::proofOf(attempts[i]);
      ASSERT_FALSE(proof.is_null());
      EXPECT_TRUE(APIClientHarness::proofVerifies(proof));
      EXPECT_EQ(proof.at("challenge_id"), "c" + std::to_string(i + 1));
      EXPECT_EQ(proof.at("method"), "POST");
      EXPECT_EQ(proof.at("path"), "/api/tracks/screenshot");
    }
    if (attempts.size() == 2) {
      EXPECT_NE(contentTypes[0], contentTypes[1]) << "the repeat has a boundary of its own";
      EXPECT_EQ(attempts[1].header("Authorization"), "Bearer 2|AccessSecret2");
    }
  }
}

TEST(APIClientMultipartIntegrationTest, NothingIsSentWithoutSessionOrWithAnUnsendableMimeType) {
  APIClientHarness h;
  auto upload = [&](const std::string& mime) {
    return h.client.postProtectedMultipart("tracks/screenshot", kFields, "screenshot", "shot.webp", "bytes", mime);
  };
  EXPECT_EQ(outcome([&] { upload("image/webp"); }), "noSession");
  h.client.setSession(numberedSession(1));
  EXPECT_THROW(upload("image/webp\r\nX-Injected: 1"), std::invalid_argument);
  EXPECT_TRUE(h.server.requests().empty());
}

}  // namespace
}  // namespace halvora
