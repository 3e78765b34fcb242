#include "platform/process/ProgramSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

TEST(ProgramSearchTest, TheFoldersAreThoseOfPathInItsOrder) {
  test::ScopedEnv path{"PATH", "relative::/usr/local/bin:/bin"};
  EXPECT_EQ(ProgramSearch::ofPath().folders,
            (std::vector<std::filesystem::path>{"relative", "", "/usr/local/bin", "/bin"}));
  test::ScopedEnv none{"PATH"};
  EXPECT_TRUE(ProgramSearch::ofPath().folders.empty());
}

TEST(ProgramSearchTest, FindsTheFirstExecutableFileOfTheNameOrTheAbsolutePathGiven) {
  test::TempDir root;
  for (const char* file : {"first/shared", "second/shared", "first/plain", "second/plain", "relative/here"}) {
    std::filesystem::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "#!/bin/sh\n";
    ::chmod((root / file).c_str(), std::string(file) == "first/plain" ? 0644 : 0755);
  }
  std::filesystem::create_directories(root / "first/folder");
  const ProgramSearch search{.folders = {"relative", "", "/first", "/second"}, .root = root.path()};
  struct Case {
    std::string program;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"shared", "/first/shared"},
      {"plain", "/second/plain"},  // not executable in the first folder
      {"folder", std::nullopt},
      {"here", std::nullopt},  // only in a relative folder
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"/second/plain", "/second/plain"},
      {"/first/plain", std::nullopt},
      {"second/plain", std::nullopt},
  };
  for (const Case& each : cases) EXPECT_EQ(search.find(each.program), each.found) << each.program;
}

}  // namespace
}  // namespace halvora
