#include "platform/fs/PrivateFolder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/DurableFile.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The usual umask, under which a plain mkdir makes 0755 folders.
class PrivateFolderTest : public testing::Test {
 protected:
  void SetUp() override { previousMask_ = ::umask(022); }
  void TearDown() override { ::umask(previousMask_); }

  test::TempDir dir;

 private:
  mode_t previousMask_ = 0;
};

TEST_F(PrivateFolderTest, WritersCreateMissingFoldersOwnerOnly) {
  const struct {
    const char* name;
    bool (*write)(const fs::path& file);
  } writers[] = {
      {"atomic", [](const fs::path& file) { return AtomicFile::write("x", file); }},
      {"durable", [](const fs::path& file) { return DurableFile::write("x", file); }},
      {"folder alone", [](const fs::path& file) { return PrivateFolder::create(file.parent_path()); }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    const fs::path outer = dir / writer.name;
    ASSERT_TRUE(writer.write(outer / "inner" / "file.json"));
    EXPECT_EQ(modeOf(outer), 0700u);
    EXPECT_EQ(modeOf(outer / "inner"), 0700u);
  }
}

TEST_F(PrivateFolderTest, ExistingFoldersKeepTheirModeAndAFileInTheWayFails) {
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  EXPECT_TRUE(PrivateFolder::create(dir / "shared" / "own"));
  EXPECT_EQ(modeOf(dir / "shared"), 0755u);
  EXPECT_EQ(modeOf(dir / "shared" / "own"), 0700u);

  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(PrivateFolder::create(dir / "file"));
  EXPECT_FALSE(PrivateFolder::create(dir / "file" / "below"));
}

}  // namespace
}  // namespace halvora
