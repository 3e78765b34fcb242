#include "platform/http/MultipartBody.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/http/CurlHttpClient.h"
#include "support/TestHttpServer.h"

namespace halvora {
namespace {

using test::TestHttpServer;

// A part as the server sees it: file name, content type, content; keyed by
// the name the server parsed.
using SeenParts = std::map<std::string, std::tuple<std::string, std::string, std::string>>;

struct Case {
  const char* label;
  std::map<std::string, std::string> fields{};
  MultipartBody::File file{};
  // What the server's parser must find: names and the file name as the
  // header carries them, values and bytes exactly as given.
  SeenParts expected{};
  MultipartBody::BoundarySource boundary = MultipartBody::randomBoundary;
};

std::string everyByte(std::size_t repeats) {
  std::string bytes;
  for (std::size_t r = 0; r < repeats; ++r)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Text that a careless parser would take for a delimiter, a part header or
// the close.
const std::string kLookalikes =
    "\r\n------HalvoraBoundary00000000-0000-0000-0000-000000000000\r\n"
    "Content-Disposition: form-data; name=\"forged\"\r\n\r\nforged value"
    "\r\n------HalvoraBoundary00000000-0000-0000-0000-000000000000--\r\n";

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({
      .label = "ordinary upload, binary file larger than one read",
      .fields = {{"task_id", "42"}, {"taken_at", "2026-01-15T10:00:00Z"}},
      .file = {.fieldName = "screenshot", .fileName = "shot.webp", .contentType = "image/webp", .bytes = everyByte(300)},
      .expected = {{"task_id", {"", "", "42"}},
                   {"taken_at", {"", "", "2026-01-15T10:00:00Z"}},
                   {"screenshot", {"shot.webp", "image/webp", everyByte(300)}}},
  });
  all.push_back({
      .label = "quotes, line breaks, backslashes, UTF-8 and lookalike delimiters",
      .fields = {{"say \"hi\"", "value with \"quotes\""},
                 {"multi\r\nline", "first\r\nsecond\nthird\r"},
                 {"zählung", "日本語 ü"},
                 {"back\\slash\\", "C:\\tmp\\"},
                 {"injected\"; filename=\"x", kLookalikes}},
      .file = {.fieldName = "file",
               .fileName = "we\"ird\r\nname ü\\.png",
               .contentType = "image/png",
               .bytes = kLookalikes + "\r\n--"},
      .expected = {{"say %22hi%22", {"", "", "value with \"quotes\""}},
                   {"multi%0D%0Aline", {"", "", "first\r\nsecond\nthird\r"}},
                   {"zählung", {"", "", "日本語 ü"}},
                   {"back%5Cslash%5C", {"", "", "C:\\tmp\\"}},
                   {"injected%22; filename=%22x", {"", "", kLookalikes}},
                   {"file", {"we%22ird%0D%0Aname ü%5C.png", "image/png", kLookalikes + "\r\n--"}}},
  });
  all.push_back({
      .label = "no fields, empty file",
      .file = {.fieldName = "file", .fileName = "empty.bin", .contentType = "application/octet-stream"},
      .expected = {{"file", {"empty.bin", "application/octet-stream", ""}}},
  });
  // The first boundary drawn closes the body early if used; the builder
  // must notice and draw another.
  all.push_back({
      .label = "first boundary drawn occurs in the file",
      .fields = {{"a", "1"}},
      .file = {.fieldName = "file",
               .fileName = "f.txt",
               .contentType = "text/plain",
               .bytes = "head\r\n------HalvoraBoundaryTAKEN--\r\ntail"},
      .expected = {{"a", {"", "", "1"}},
                   {"file", {"f.txt", "text/plain", "head\r\n------HalvoraBoundaryTAKEN--\r\ntail"}}},
      .boundary =
          [drawn = false]() mutable {
            if (drawn) return MultipartBody::randomBoundary();
            drawn = true;
            return std::string("----HalvoraBoundaryTAKEN");
          },
  });
  return all;
}

TEST(MultipartBodyIntegrationTest, ServerParserRecoversEveryPart) {
  TestHttpServer server;
  server.handle("POST", "/upload", [](const TestHttpServer::RecordedRequest&) { return TestHttpServer::Answer{}; });
  CurlHttpClient client;

  for (Case& c : cases()) {
    SCOPED_TRACE(c.label);
    MultipartBody made = MultipartBody::build(c.fields, c.file, c.boundary);
    const std::size_t before = server.requests().size();

    HttpResponse response = client.send({.method = "POST",
                                         .url = server.url("/upload"),
                                         .headers = {{"Content-Type", made.contentType}},
                                         .body = made.body});

    ASSERT_EQ(response.status, 200) << "the server could not parse the body";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    SeenParts seen;
    for (const auto& part : requests.back().formParts) {
      EXPECT_TRUE(seen.emplace(part.name, std::tuple{part.fileName, part.contentType, part.content}).second)
          << "part " << part.name << " seen twice";
    }
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
}  // namespace halvora
