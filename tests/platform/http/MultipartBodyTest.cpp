#include "platform/http/MultipartBody.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvora {
namespace {

// Hands out the given boundaries in turn and counts the draws.
struct BoundaryScript {
  std::deque<std::string> next;
  std::size_t draws = 0;
  MultipartBody::BoundarySource source() {
    return [this] {
      ++draws;
      std::string boundary = next.front();
      next.pop_front();
      return boundary;
    };
  }
};

MultipartBody buildWith(const std::string& boundary, const std::map<std::string, std::string>& fields,
                        const MultipartBody::File& file) {
  return MultipartBody::build(fields, file, [boundary] { return boundary; });
}

const MultipartBody::File kShot{
    .fieldName = "screenshot", .fileName = "shot.webp", .contentType = "image/webp", .bytes = std::string("RIFF\0\x01\xff", 7)};

TEST(MultipartBodyTest, FramesFieldsInMapOrderThenTheFile) {
  MultipartBody made = buildWith("B0", {{"task_id", "42"}, {"note", "two\r\nlines"}}, kShot);

  EXPECT_EQ(made.boundary, "B0");
  EXPECT_EQ(made.contentType, "multipart/form-data; boundary=B0");
  EXPECT_EQ(made.body,
            "--B0\r\n"
            "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
            "two\r\nlines\r\n"
            "--B0\r\n"
            "Content-Disposition: form-data; name=\"task_id\"\r\n\r\n"
            "42\r\n"
            "--B0\r\n"
            "Content-Disposition: form-data; name=\"screenshot\"; filename=\"shot.webp\"\r\n"
            "Content-Type: image/webp\r\n\r\n" +
                std::string("RIFF\0\x01\xff", 7) + "\r\n--B0--\r\n");
}

TEST(MultipartBodyTest, EmptyFieldsAndEmptyFile) {
  MultipartBody made = buildWith("B0", {}, {.fieldName = "f", .fileName = "a", .contentType = "text/plain"});

  EXPECT_EQ(made.body,
            "--B0\r\n"
            "Content-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n"
            "Content-Type: text/plain\r\n\r\n"
            "\r\n--B0--\r\n");
}

// "----HalvoraBoundary" and 36 characters: upper-case hex in 8-4-4-4-12 groups.
bool isBoundaryForm(std::string_view boundary) {
  constexpr std::string_view kPrefix = "----HalvoraBoundary";
  if (!boundary.starts_with(kPrefix) || boundary.size() != kPrefix.size() + 36) return false;
  std::string_view uuid = boundary.substr(kPrefix.size());
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = uuid[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(MultipartBodyTest, RandomBoundaryIsPrefixAndFreshUuid) {
  MultipartBody first = MultipartBody::build({}, kShot);
  MultipartBody second = MultipartBody::build({}, kShot);

  EXPECT_TRUE(isBoundaryForm(first.boundary)) << first.boundary;
  EXPECT_NE(first.boundary, second.boundary);
  EXPECT_EQ(first.contentType, "multipart/form-data; boundary=" + first.boundary);
}

// Names and the file name sit in quoted header parameters: a quote, CR or LF
// must not end them, nor a backslash escape the closing quote; everything
// else, UTF-8 included, goes as it stands. Values are content and stay raw.
TEST(MultipartBodyTest, EncodesOnlyWhatWouldBreakTheHeaderLine) {
  struct Case {
    std::string raw;
    std::string inHeader;
  };
  const Case cases[] = {
      {"plain_name", "plain_name"},
      {"say \"hi\"", "say %22hi%22"},
      {"two\r\nlines", "two%0D%0Alines"},
      {"lone\rcr\nlf", "lone%0Dcr%0Alf"},
      {"C:\\dir\\\"x\\", "C:%5Cdir%5C%22x%5C"},
      {"ends in a backslash\\", "ends in a backslash%5C"},
      {"zählung 日本", "zählung 日本"},
      {"100%22 sure", "100%22 sure"},
      {"a\"; filename=\"evil", "a%22; filename=%22evil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    MultipartBody made = buildWith("B0", {{c.raw, c.raw}},
                                   {.fieldName = c.raw, .fileName = c.raw, .contentType = "text/plain", .bytes = c.raw});
    EXPECT_EQ(made.body,
              "--B0\r\n"
              "Content-Disposition: form-data; name=\"" + c.inHeader + "\"\r\n\r\n" + c.raw + "\r\n"
              "--B0\r\n"
              "Content-Disposition: form-data; name=\"" + c.inHeader + "\"; filename=\"" + c.inHeader + "\"\r\n"
              "Content-Type: text/plain\r\n\r\n" + c.raw + "\r\n--B0--\r\n");
  }
}

TEST(MultipartBodyTest, DrawsAgainWhileTheBoundaryOccursInAnyInput) {
  BoundaryScript script{.next = {"", "in-value", "in-bytes", "in-name", "in-filename", "in-type", "clean"}};
  const std::map<std::string, std::string> fields{{"field-in-name", "a value with in-value inside"}};
  const MultipartBody::File file{.fieldName = "file",
                                 .fileName = "in-filename.bin",
                                 .contentType = "application/in-type",
                                 .bytes = "\r\n--in-bytes--\r\n"};

  MultipartBody made = MultipartBody::build(fields, file, script.source());

  EXPECT_EQ(made.boundary, "clean");
  EXPECT_EQ(script.draws, 7u);
  EXPECT_TRUE(made.body.ends_with("\r\n--in-bytes--\r\n\r\n--clean--\r\n"));
}

TEST(MultipartBodyTest, ContentTypeWithLineBreakIsRefused) {
  for (const char* type : {"image/png\r\nX-Evil: 1", "image/png\n", "image/png\r"}) {
    SCOPED_TRACE(type);
    EXPECT_THROW(buildWith("B0", {}, {.fieldName = "f", .fileName = "a", .contentType = type}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace halvora
