#include "platform/archive/ArchiveExtractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/FileTree.h"
#include "support/TempDir.h"
#include "support/TestArchive.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using test::TestArchive;
using Kind = TestArchive::Kind;
using Format = TestArchive::Format;

class ArchiveExtractorTest : public ::testing::Test {
 protected:
  test::TempDir root;
  // The work folder holds the archive and the unpacking; its sibling
  // "outside" is what no entry may reach.
  fs::path work = root / "work";
  fs::path outside = root / "outside";
  fs::path archive = work / "a.zip";
  fs::path destination = work / "extracted";

  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(outside);
  }
};

TEST_F(ArchiveExtractorTest, UnpacksFilesFoldersAndInnerLinksWithSafeModes) {
  for (const Format format : {Format::zip, Format::tar}) {
    SCOPED_TRACE(format == Format::zip ? "zip" : "tar");
    std::vector<TestArchive::Entry> entries = {
        {.path = "App/", .kind = Kind::folder, .mode = 0755},
        {.path = "App/bin/halvora", .content = "#!/bin/sh\n", .mode = 04777},
        {.path = "App/share/data.txt", .content = std::string(70000, 'x')},
        {.path = "./App/current", .kind = Kind::symlink, .content = "share/data.txt"},
        {.path = "App/share/up", .kind = Kind::symlink, .content = "../bin/halvora"},
    };
    if (format == Format::tar) entries.push_back({.path = "App/copy", .kind = Kind::hardlink, .content = "App/bin/halvora"});
    TestArchive::write(archive, entries, format);

    const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive, destination);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(test::fileContents(destination / "App/share/data.txt"), std::string(70000, 'x'));
    EXPECT_EQ(test::fileContents(destination / "App/current"), std::string(70000, 'x'));
    EXPECT_EQ(fs::read_symlink(destination / "App/share/up"), "../bin/halvora");
    struct stat info {};
    ASSERT_EQ(::stat((destination / "App/bin/halvora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "execute bits kept, set-id and others' write dropped";
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (format == Format::tar) {
      EXPECT_EQ(fs::hard_link_count(destination / "App/copy"), 2u);
    }
    fs::remove_all(destination);
  }
}

TEST_F(ArchiveExtractorTest, AHostileOrDamagedArchiveIsRefusedWholeAndWritesNothing) {
  const std::string absolute = (outside / "absolute").string();
  struct Case {
    const char* name;
    std::vector<TestArchive::Entry> entries;
    Format format = Format::zip;
  };
  const std::vector<Case> cases = {
      {"absolute entry", {{.path = "App/ok"}, {.path = absolute}}},
      {"dot-dot entry", {{.path = "App/ok"}, {.path = "../outside/evil"}}},
      {"dot-dot inside a path", {{.path = "App/../../outside/evil"}}},
      {"link to /etc", {{.path = "App/etc", .kind = Kind::symlink, .content = "/etc"}}},
      {"link climbing out", {{.path = "App/up", .kind = Kind::symlink, .content = "../../outside"}}},
      {"entry through a link to /etc",
       {{.path = "App/etc", .kind = Kind::symlink, .content = "/etc"}, {.path = "App/etc/evil"}}},
      {"entry through an inner link",
       {{.path = "App/sub/", .kind = Kind::folder},
        {.path = "App/l", .kind = Kind::symlink, .content = "sub"},
        {.path = "App/l/evil"}}},
      // Each link stays inside on its own text; together they climb out.
      {"dot-dot after a link",
       {{.path = "a/b/c/e/", .kind = Kind::folder},
        {.path = "a/b/l1", .kind = Kind::symlink, .content = "c/e"},
        {.path = "x/l2", .kind = Kind::symlink, .content = "../a/b/l1/../../../.."}}},
      {"hard link outside", {{.path = "App/h", .kind = Kind::hardlink, .content = "/etc/passwd"}}, Format::tar},
      {"hard link climbing", {{.path = "App/h", .kind = Kind::hardlink, .content = "../outside/x"}}, Format::tar},
      {"hard link to a folder",
       {{.path = "App/d/", .kind = Kind::folder}, {.path = "App/h", .kind = Kind::hardlink, .content = "App/d"}},
       Format::tar},
      {"same file twice", {{.path = "App/f", .content = "1"}, {.path = "App/f", .content = "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestArchive::write(archive, c.entries, c.format);
    const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive, destination);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination))) << "the refused unpacking is removed";
    EXPECT_EQ(test::treeListing(outside), std::vector<std::string>{});
    EXPECT_EQ(test::treeListing(work), std::vector<std::string>{"a.zip"});
  }
}

// What an archive unpacks to is bounded by its headers before a byte is
// written: a sparse file counts at its apparent size.
TEST_F(ArchiveExtractorTest, AnArchiveBeyondItsLimitsIsRefusedWhole) {
  const std::string bomb = TestArchive::zipBomb(128, 8 * 1024 * 1024);
  ASSERT_LT(bomb.size(), 1100u * 1024) << "1 GiB in about 1 MiB";
  const fs::path scratch = root / "made.tar";
  const std::string region(4096, 'x');
  TestArchive::write(scratch,
                     {{.path = "App/big",
                       .content = region + region,
                       .regions = {{0, 4096}, {std::int64_t{1} << 39, 4096}},
                       .apparentSize = (std::int64_t{1} << 39) + 4096}},
                     Format::tar);
  const std::string sparse = test::fileContents(scratch);
  ASSERT_LT(sparse.size(), 12u * 1024) << "half a TiB in about 10 KiB";
  TestArchive::write(scratch, {{.path = "a"}, {.path = "b"}, {.path = "c"}}, Format::tar);
  const std::string three = test::fileContents(scratch);
  struct Case {
    const char* name;
    std::string bytes;
    ArchiveExtractor::Limits limits;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"zip bomb", bomb, {.bytes = 64 * 1024 * 1024}, "unpacks to more than 67108864 bytes"},
      {"sparse tar", sparse, {}, "unpacks to more than 2147483648 bytes"},
      {"too many entries", three, {.entries = 2}, "more than 2 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << c.bytes;
    const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive, destination, c.limits);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(fs::exists(destination));
  }
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << three;
  EXPECT_TRUE(ArchiveExtractor::extract(archive, destination, {.entries = 3}).ok) << "at the limit";
}

TEST_F(ArchiveExtractorTest, ACutOrForeignFileIsRefused) {
  TestArchive::write(archive, {{.path = "App/big", .content = std::string(100000, 'y')}, {.path = "App/halvora-bundle.json"}});
  const std::string whole = test::fileContents(archive);
  for (const std::string& bytes : {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 10),
                                   std::string("not an archive at all"), TestArchive::damagedSparseTar(root / "s.tar")}) {
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive, destination);
    EXPECT_FALSE(result.ok) << bytes.size();
    EXPECT_FALSE(result.error.empty()) << bytes.size();
    EXPECT_FALSE(fs::exists(destination));
  }
  EXPECT_FALSE(ArchiveExtractor::extract(work / "missing.zip", destination).ok);
  fs::create_directory(destination);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_FALSE(ArchiveExtractor::extract(archive, destination).ok) << "the destination must be new";
}

}  // namespace
}  // namespace halvora
