#include "core/store/TrackingCheckpoint.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/session/CurrentUserContext.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/TempDir.h"
#include "support/UnreadableFile.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TrackPayload chunk(std::int64_t seconds) {
  return TrackPayload{.projectId = 4,
                      .taskId = -12,
                      .startedAt = "2026-01-15 09:50:00",
                      .endedAt = "2026-01-15 09:5" + std::to_string(seconds / 60) + ":00",
                      .timeInSeconds = seconds,
                      .totalTime = seconds,
                      .mouseCounts = 3,
                      .keyboardCounts = 2,
                      .tracked = seconds,
                      .inputTracked = 4,
                      .overall = 5,
                      .trackingSessionId = "session-1"};
}

class TrackingCheckpointTest : public testing::Test {
 protected:
  fs::path file() const { return dir / "tracking-checkpoint-zelt.json"; }

  test::TempDir dir;
  test::FakeClock clock;
  CurrentUserContext users{clock};
};

TEST_F(TrackingCheckpointTest, ReadsBackTheChunkWithTheUserSignedInWhenItWasWritten) {
  for (std::optional<std::int64_t> user : {std::optional<std::int64_t>(42), std::optional<std::int64_t>()}) {
    SCOPED_TRACE(user ? std::to_string(*user) : "no user");
    users.setUserId(user);
    TrackingCheckpoint::write(chunk(120), users, dir.path(), clock);
    users.setUserId(99);  // who is signed in at read time does not matter

    json stored = json::parse(*AtomicFile::read(file()));
    EXPECT_EQ(stored.contains("userId"), user.has_value());
    EXPECT_EQ(stored["payload"], json(chunk(120)));

    std::optional<TrackingCheckpoint::Contents> contents = TrackingCheckpoint::readFull(dir.path(), clock);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->userId, user);
    EXPECT_EQ(json(contents->payload), json(chunk(120)));
    EXPECT_EQ(json(*TrackingCheckpoint::read(dir.path(), clock)), json(chunk(120)));
  }
}

TEST_F(TrackingCheckpointTest, EachWriteReplacesTheLast) {
  TrackingCheckpoint::write(chunk(60), users, dir.path(), clock);
  TrackingCheckpoint::write(chunk(180), users, dir.path(), clock);
  EXPECT_EQ(TrackingCheckpoint::read(dir.path(), clock)->timeInSeconds, 180);
}

TEST_F(TrackingCheckpointTest, ReadsWhatIsOnDisk) {
  const std::string bare = json(chunk(60)).dump();
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool openFails;
    bool readable;
    std::optional<std::int64_t> userId;
    bool copiedAside;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false, false, std::nullopt, false},
      {"bare chunk", bare, false, true, std::nullopt, false},
      {"null user", R"({"userId":null,"payload":)" + bare + "}", false, true, std::nullopt, false},
      {"whole-number user", R"({"userId":7.0,"payload":)" + bare + "}", false, true, 7, false},
      {"user without payload", R"({"userId":7})", false, false, std::nullopt, true},
      {"user as text", R"({"userId":"7","payload":)" + bare + "}", false, false, std::nullopt, true},
      {"payload missing a field", R"({"payload":{"started_at":"x"}})", false, false, std::nullopt, true},
      {"unreadable", bare, true, false, std::nullopt, false},
      {"not JSON", "{\"userId\":7,\"pay", false, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseDir;
    const fs::path path = caseDir / "tracking-checkpoint-zelt.json";
    if (c.content) std::ofstream(path) << *c.content;

    std::optional<TrackingCheckpoint::Contents> contents;
    {
      std::optional<test::UnreadableFile> fault;
      if (c.openFails) fault.emplace(path);
      contents = TrackingCheckpoint::readFull(caseDir.path(), clock);
      EXPECT_EQ(TrackingCheckpoint::read(caseDir.path(), clock).has_value(), c.readable);
    }

    ASSERT_EQ(contents.has_value(), c.readable);
    if (c.readable) {
      EXPECT_EQ(contents->userId, c.userId);
      EXPECT_EQ(json(contents->payload), json(chunk(60)));
    }
    // Whatever was there stays until the next write or clear.
    EXPECT_EQ(AtomicFile::read(path), c.content);
    EXPECT_EQ(fs::exists(StoreFile::corruptCopyPath(path, clock.now())), c.copiedAside);
  }
}

TEST_F(TrackingCheckpointTest, AFirstWriteWithoutAReadKeepsAnUndecodableFileAside) {
  std::ofstream(file()) << "{\"payload\":{\"started";
  const fs::path copy = StoreFile::corruptCopyPath(file(), clock.now());

  TrackingCheckpoint::write(chunk(60), users, dir.path(), clock);
  EXPECT_EQ(AtomicFile::read(copy), "{\"payload\":{\"started");
  EXPECT_EQ(TrackingCheckpoint::read(dir.path(), clock)->timeInSeconds, 60);

  // Only the first look checks; later writes just replace.
  fs::remove(copy);
  std::ofstream(file()) << "{";
  TrackingCheckpoint::write(chunk(120), users, dir.path(), clock);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(TrackingCheckpointTest, AFolderInPlaceOfTheFileReadsAsNone) {
  fs::create_directories(file() / "inner");
  EXPECT_FALSE(TrackingCheckpoint::readFull(dir.path(), clock));
  TrackingCheckpoint::clear(dir.path());  // cannot delete a non-empty folder; ignored
  EXPECT_TRUE(fs::is_directory(file()));
}

// Written every 5 s: a folder in the file's place is reported when the
// writes start failing, and again only after one has succeeded.
TEST_F(TrackingCheckpointTest, WritesThatKeepFailingAreReportedOnce) {
  fs::create_directories(file() / "inner");
  const test::LogWatch log("StoreFile: could not write");
  for (int i = 0; i < 3; ++i) TrackingCheckpoint::write(chunk(60), users, dir.path(), clock);
  EXPECT_EQ(log.entries().size(), 1u);

  fs::remove_all(file());
  TrackingCheckpoint::write(chunk(60), users, dir.path(), clock);
  fs::remove(file());
  fs::create_directories(file() / "inner");
  TrackingCheckpoint::write(chunk(120), users, dir.path(), clock);
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(TrackingCheckpointTest, ClearDeletesTheCheckpointAndIsHarmlessWithout) {
  TrackingCheckpoint::clear(dir.path());
  TrackingCheckpoint::write(chunk(60), users, dir.path(), clock);
  TrackingCheckpoint::clear(dir.path());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(TrackingCheckpoint::read(dir.path(), clock));
}

// The checkpoint of an earlier run that could not be read (out of
// descriptors) may be the only record of a crashed session's time: it is not
// written over until it has been read.
TEST_F(TrackingCheckpointTest, AnUnreadableFileIsNotWrittenOverUntilRead) {
  ASSERT_TRUE(StoreFile::save(file(), json{{"payload", chunk(60)}}));
  const std::optional<std::string> before = AtomicFile::read(file());
  {
    test::UnreadableFile fault(file());
    TrackingCheckpoint::write(chunk(120), users, dir.path(), clock);
  }
  EXPECT_EQ(AtomicFile::read(file()), before);
  TrackingCheckpoint::write(chunk(120), users, dir.path(), clock);
  EXPECT_EQ(json(TrackingCheckpoint::read(dir.path(), clock).value()), json(chunk(120)));
}

}  // namespace
}  // namespace halvora
