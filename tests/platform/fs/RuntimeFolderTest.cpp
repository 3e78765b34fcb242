#include "platform/fs/RuntimeFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

TEST(RuntimeFolderTest, IsTheRuntimeFolderOnlyWhenItIsPrivate) {
  test::TempDir root;
  const std::filesystem::path fallback = root / "config" / "Halvora" / "run";
  test::ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
  std::filesystem::create_directories(root / "private");
  std::filesystem::create_directories(root / "shared");
  ::chmod((root / "private").c_str(), 0700);
  ::chmod((root / "shared").c_str(), 0777);

  struct Case {
    std::string runtime;
    std::filesystem::path expected;
  };
  for (const Case& c : {Case{(root / "private").string(), root / "private"}, Case{(root / "shared").string(), fallback},
                        Case{"relative/run", fallback}, Case{"", fallback}}) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(RuntimeFolder::path(), c.expected) << c.runtime;
  }
  struct stat info {};
  ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace halvora
