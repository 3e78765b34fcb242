#include "core/store/StoreFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/log/Log.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonFields.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

// A store whose file must be an object with an integer "count".
struct Counter {
  std::int64_t count = 0;
  bool load(const fs::path& file, Clock& clock) {
    return StoreFile::load(
               file, "Counter", [&](const nlohmann::json& json) { count = JsonFields::requireInteger(json, "count"); },
               clock) == StoreFile::Loaded::decoded;
  }
};

TEST(StoreFileTest, ReadsWhatItWrote) {
  test::TempDir dir;
  ASSERT_TRUE(StoreFile::save(dir / "counter.json", {{"count", 3}}));
  Counter counter;
  test::FakeClock clock;
  EXPECT_TRUE(counter.load(dir / "counter.json", clock));
  EXPECT_EQ(counter.count, 3);
  EXPECT_EQ(fs::status(dir / "counter.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(StoreFileTest, MissingFileReadsAsNothingWithoutACopy) {
  test::TempDir dir;
  Counter counter;
  test::FakeClock clock;
  EXPECT_FALSE(counter.load(dir / "counter.json", clock));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StoreFileTest, UndecodableFileIsCopiedAsideBeforeAnythingReplacesIt) {
  const std::string contents[] = {"{not json", R"({"count":"three"})", "[1,2]", ""};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    test::TempDir dir;
    const fs::path file = dir / "counter.json";
    std::ofstream(file) << content;
    test::FakeClock clock;
    Counter counter;

    EXPECT_FALSE(counter.load(file, clock));

    const fs::path copy = StoreFile::corruptCopyPath(file, clock.now());
    EXPECT_EQ(copy.filename(), "counter.json.corrupt-20260115T100000Z");
    EXPECT_EQ(AtomicFile::read(copy), content);
    Log::waitForPendingWrites();
    EXPECT_NE(Log::tail(3, 10000)->find("WARN] StoreFile.cpp"), std::string::npos);
  }
}

// A link planted at the name is never read through: the store starts
// empty, says so, and its next write replaces the link, not its target.
TEST(StoreFileTest, ALinkAtTheNameReadsAsNothingWithAWarning) {
  test::TempDir dir;
  const fs::path file = dir / "counter.json";
  ASSERT_TRUE(StoreFile::save(dir / "elsewhere.json", {{"count", 3}}));
  fs::create_symlink(dir / "elsewhere.json", file);
  test::FakeClock clock;
  Counter counter;
  const test::LogWatch log("Counter");

  EXPECT_FALSE(counter.load(file, clock));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Counter: counter.json is a link; read as none and "
                                                    "replaced at the next write"});
  ASSERT_TRUE(StoreFile::save(file, {{"count", 4}}));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(AtomicFile::read(dir / "elsewhere.json"), R"({"count":3})");
}

// One string of outside text with invalid bytes must not keep the file from
// being written: the bytes are written as U+FFFD.
TEST(StoreFileTest, InvalidUtf8IsWrittenAsReplacementCharacters) {
  test::TempDir dir;
  EXPECT_TRUE(StoreFile::save(dir / "bad.json", {{"text", "bad \xFF utf8"}}));
  EXPECT_EQ(AtomicFile::read(dir / "bad.json"), "{\"text\":\"bad \xEF\xBF\xBD utf8\"}");
}

}  // namespace
}  // namespace halvora
