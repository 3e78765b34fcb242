#include "core/api/RequestTarget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvora {
namespace {

TEST(RequestTargetTest, UrlAndProofPath) {
  struct Row {
    const char* base;
    const char* path;
    std::optional<std::string> query;
    const char* url;
    const char* proofPath;
  };
  const Row rows[] = {
      {"https://h/api", "tasks/save", std::nullopt, "https://h/api/tasks/save", "/api/tasks/save"},
      {"https://h/api/", "tasks/save", std::nullopt, "https://h/api/tasks/save", "/api/tasks/save"},
      {"https://h:8443/api", "projects/7/tasks", "archived=1", "https://h:8443/api/projects/7/tasks?archived=1",
       "/api/projects/7/tasks?archived=1"},
      {"https://h/api", "projects/7/tasks", "", "https://h/api/projects/7/tasks", "/api/projects/7/tasks"},
      {"https://h/api", "tasks/-3/move", std::nullopt, "https://h/api/tasks/-3/move", "/api/tasks/-3/move"},
      {"https://h", "login", std::nullopt, "https://h/login", "/login"},
      // The proof names the decoded path; the URL carries it encoded.
      {"https://h/v%201", "a b/c", std::nullopt, "https://h/v%201/a%20b/c", "/v 1/a b/c"},
      // A query goes out exactly as given.
      {"https://h/api", "search", "q=a%20b&x=1", "https://h/api/search?q=a%20b&x=1", "/api/search?q=a%20b&x=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.base) + " + " + row.path);
    const RequestTarget target = RequestTarget::make(row.base, row.path, row.query);
    EXPECT_EQ(target.url, row.url);
    EXPECT_EQ(target.proofPath, row.proofPath);
  }
}

}  // namespace
}  // namespace halvora
