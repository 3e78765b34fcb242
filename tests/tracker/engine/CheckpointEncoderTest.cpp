#include "tracker/engine/CheckpointEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/session/CurrentUserContext.h"
#include "core/store/TrackingCheckpoint.h"
#include "platform/fs/AtomicFile.h"
#include "platform/time/TimeFormat.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

WallTime at(const std::string& hms) { return TimeFormat::parseWireText("2024-05-01 " + hms).value(); }
const std::string kGenesis(ChunkBuilder::kGenesisHash);

// The snapshot as the chunk model had it, before the file text was written
// from the live state: every table copied into a chunk, its JSON form made
// by the model's encoder.
std::optional<TrackPayload> modelSnapshot(const OpenChunk& chunk, const ChunkBuilder::Attribution& tracking,
                                          WallTime now) {
  if (!tracking.projectId) return std::nullopt;
  const std::int64_t f = std::chrono::duration_cast<std::chrono::seconds>(now - chunk.chunkStart).count();
  if (f < 1) return std::nullopt;
  std::vector<MinuteBucketPayload> buckets = chunk.completedBuckets;
  if (chunk.bucket.totalTime >= 1) buckets.push_back(ChunkBuilder::partialBucket(chunk.bucket, now, chunk.bucket.totalTime));
  const ChunkBuilder::Counters c = ChunkBuilder::settle(f, buckets, buckets.size());
  std::vector<TrackApp> apps;
  for (const auto& [key, app] : chunk.apps) apps.push_back(app);
  std::vector<TrackUrl> urls;
  for (const auto& [key, url] : chunk.urls) urls.push_back(url);
  return ChunkBuilder::linkedPayload(tracking, chunk.sessionId, chunk.sessionId, chunk.chainHash,
                                     {.start = chunk.chunkStart,
                                      .end = now,
                                      .seconds = f,
                                      .counters = c,
                                      .buckets = std::move(buckets),
                                      .apps = std::move(apps),
                                      .urls = std::move(urls)});
}

class CheckpointEncoderTest : public testing::Test {
 protected:
  // The file the model's writer leaves for this state.
  std::string modelFile(const OpenChunk& chunk, const ChunkBuilder::Attribution& tracking,
                        std::optional<std::int64_t> user, WallTime now) {
    const std::optional<TrackPayload> snapshot = modelSnapshot(chunk, tracking, now);
    if (!snapshot) return "none";
    users.setUserId(user);
    TrackingCheckpoint::write(*snapshot, users, model.path(), clock);
    return AtomicFile::read(model / TrackingCheckpoint::kFileName).value();
  }
  std::string encoded(const OpenChunk& chunk, const ChunkBuilder::Attribution& tracking, std::optional<std::int64_t> user,
                      WallTime now) {
    std::string text = "left over";
    return encoder.encode(chunk, tracking, user, now, text) ? text : "none";
  }

  test::FakeClock clock;
  CurrentUserContext users{clock};
  test::TempDir model;
  CheckpointEncoder encoder;
};

OpenChunk richChunk() {
  OpenChunk chunk;
  chunk.reanchor(at("10:00:00"));
  chunk.sessionId = "SESSION-1";
  chunk.chainHash = "4f2a";
  for (int m = 0; m < 3; ++m) {
    MinuteBucketState minute{.startUtc = at("10:00:00") + std::chrono::minutes(m), .totalTime = 60, .tracked = 60,
                             .inputTracked = 40 + m, .keyboard = 30, .mouse = 25 + m, .overall = 41};
    chunk.completedBuckets.push_back(minute.toPayload(minute.startUtc + 60s));
  }
  chunk.bucket = MinuteBucketState{.startUtc = at("10:03:00"), .totalTime = 20, .tracked = 20, .inputTracked = 25,
                                   .keyboard = 7, .mouse = 9, .overall = 19};
  // Text from windows: quotes, backslashes, every kind of control
  // character, non-ASCII letters and broken UTF-8.
  chunk.apps.emplace("Code", TrackApp{.appName = "Code", .name = "Code", .seconds = 150});
  chunk.apps.emplace("Ter\"m\\", TrackApp{.appName = "Ter\"m\\", .name = "Ter\"m\\", .seconds = 20, .url = "a/b"});
  chunk.apps.emplace("Édition\t\n\r\b\f\x01\x1f\x7f", TrackApp{.appName = "Édition\t\n\r\b\f\x01\x1f\x7f",
                                                              .name = "Édition", .seconds = 9});
  chunk.apps.emplace("bad \xC3\x28 \xE2\x82", TrackApp{.appName = "bad \xC3\x28 \xE2\x82", .name = "x\xFF", .seconds = 3});
  chunk.urls.emplace("https://a.example|https://a.example/x?q=\"1\"",
                     TrackUrl{.appName = "Firefox", .name = "Firefox", .website = "https://a.example",
                              .url = "https://a.example/x?q=\"1\"", .seconds = 60, .title = "Ünïcødé — 日本語 🚀"});
  chunk.urls.emplace("https://b.example|https://b.example/",
                     TrackUrl{.appName = "Firefox", .name = "Firefox", .website = "https://b.example",
                              .url = "https://b.example/", .seconds = 40});
  return chunk;
}

TEST_F(CheckpointEncoderTest, WritesTheModelsBytesForEveryShapeOfState) {
  struct Case {
    const char* what;
    OpenChunk chunk;
    ChunkBuilder::Attribution tracking;
    std::optional<std::int64_t> user;
    WallTime now;
  };
  OpenChunk bare;
  bare.reanchor(at("10:00:00"));
  OpenChunk closedOnly = richChunk();
  closedOnly.bucket = MinuteBucketState{.startUtc = at("10:03:00")};
  OpenChunk openOnly = richChunk();
  openOnly.completedBuckets.clear();
  OpenChunk sparse = richChunk();
  sparse.bucket = MinuteBucketState{.startUtc = at("10:03:00"), .totalTime = 5, .tracked = 5};
  const Case cases[] = {
      {"rich", richChunk(), {12, 345}, 7, at("10:03:20")},
      {"offline task, nobody signed in", richChunk(), {12, -3}, std::nullopt, at("10:03:20")},
      {"no task, clock ahead of the buckets", richChunk(), {12, std::nullopt}, 7, at("10:09:00")},
      {"no session, no tables", bare, {1, 2}, 7, at("10:00:01")},
      {"closed buckets only", closedOnly, {12, 345}, 7, at("10:03:00")},
      {"open bucket only", openOnly, {12, 345}, 7, at("10:00:20")},
      {"gap past the tolerance", sparse, {12, 345}, 7, at("10:08:00")},
      {"no project", richChunk(), {std::nullopt, 345}, 7, at("10:03:20")},
      {"under a second", richChunk(), {12, 345}, 7, at("10:00:00") + 900ms},
  };
  for (const Case& c : cases) {
    CheckpointEncoder fresh;
    std::string text = "left over";
    const bool made = fresh.encode(c.chunk, c.tracking, c.user, c.now, text);
    EXPECT_EQ(made ? text : "none", modelFile(c.chunk, c.tracking, c.user, c.now)) << c.what;
    if (!made) {
      EXPECT_EQ(text, "left over") << c.what;
    }
  }
}

TEST_F(CheckpointEncoderTest, KeptBucketTextFollowsTheSpanFromCheckpointToCheckpoint) {
  OpenChunk chunk = richChunk();
  const ChunkBuilder::Attribution tracking{12, 345};
  EXPECT_EQ(encoded(chunk, tracking, 7, at("10:03:20")), modelFile(chunk, tracking, 7, at("10:03:20")));
  // A minute closes, then another: the kept text grows by them.
  for (int m = 3; m < 5; ++m) {
    chunk.completedBuckets.push_back(
        MinuteBucketState{.startUtc = at("10:00:00") + std::chrono::minutes(m), .totalTime = 60, .tracked = 60}.toPayload(
            at("10:01:00") + std::chrono::minutes(m)));
    chunk.bucket = MinuteBucketState{.startUtc = at("10:01:00") + std::chrono::minutes(m), .totalTime = 3, .tracked = 3};
    chunk.apps.at("Code").seconds += 60;
    const WallTime now = at("10:01:03") + std::chrono::minutes(m);
    EXPECT_EQ(encoded(chunk, tracking, 7, now), modelFile(chunk, tracking, 7, now)) << m;
  }
  // A flush restarts the span, at the same instant as it happens: nothing
  // of the old span's buckets is kept, even with as many new ones.
  chunk.chainHash = "next-link";
  const WallTime start = chunk.chunkStart;
  const std::size_t closed = chunk.completedBuckets.size();
  chunk.reanchor(start);
  for (std::size_t i = 0; i < closed; ++i) {
    chunk.completedBuckets.push_back(
        MinuteBucketState{.startUtc = start, .totalTime = 1, .tracked = 1, .keyboard = 1}.toPayload(start + 1s));
  }
  EXPECT_EQ(encoded(chunk, tracking, 7, at("10:06:00")), modelFile(chunk, tracking, 7, at("10:06:00")));
}

// The text kept for each application and page follows the tables from
// checkpoint to checkpoint: entries added before others, gone, or back under
// the same key with other fields (an idle trim removes one, the next tick
// may add it again). Each change but to seconds moves the tables' revision,
// as the engine's do.
TEST_F(CheckpointEncoderTest, KeptEntryTextFollowsTheTablesFromCheckpointToCheckpoint) {
  struct Step {
    const char* what;
    std::function<void(OpenChunk&)> change;
  };
  const Step steps[] = {
      {"as it was", [](OpenChunk&) {}},
      {"seconds only", [](OpenChunk& c) { c.apps.at("Code").seconds += 5; c.urls.begin()->second.seconds += 5; }},
      {"an entry sorted first",
       [](OpenChunk& c) {
         c.apps.emplace("Atom", TrackApp{.appName = "Atom", .name = "Atom", .seconds = 1});
         c.urls.emplace("https://0.example|https://0.example/",
                        TrackUrl{.appName = "Atom", .name = "Atom", .website = "https://0.example",
                                 .url = "https://0.example/", .seconds = 1});
         ++c.entriesRevision;
       }},
      {"back under the same key with other fields",
       [](OpenChunk& c) {
         c.apps.erase("Code");
         c.apps.emplace("Code", TrackApp{.appName = "Code", .name = "Code", .seconds = 1, .url = "https://c.example/"});
         TrackUrl page = c.urls.at("https://b.example|https://b.example/");
         page.title = "Now titled";
         page.appName = page.name = "Chromium";
         c.urls.at("https://b.example|https://b.example/") = page;
         ++c.entriesRevision;
       }},
      {"entries gone",
       [](OpenChunk& c) {
         c.apps.erase("Atom");
         c.urls.clear();
         ++c.entriesRevision;
       }},
      {"tables emptied and one entry back",
       [](OpenChunk& c) {
         c.apps.clear();
         c.apps.emplace("Zed", TrackApp{.appName = "Zed", .name = "Zed", .seconds = 2});
         ++c.entriesRevision;
       }},
  };
  OpenChunk chunk = richChunk();
  const ChunkBuilder::Attribution tracking{12, 345};
  WallTime now = at("10:03:20");
  for (const Step& step : steps) {
    step.change(chunk);
    now += 5s;
    chunk.bucket.totalTime += 5;
    EXPECT_EQ(encoded(chunk, tracking, 7, now), modelFile(chunk, tracking, 7, now)) << step.what;
  }
}

TEST_F(CheckpointEncoderTest, ReplayReadsTheTextAsALinkThatDoesNotAdvanceTheChain) {
  OpenChunk chunk = richChunk();
  chunk.chainHash = kGenesis;
  std::string text;
  ASSERT_TRUE(encoder.encode(chunk, {12, 345}, 7, at("10:03:20"), text));
  test::TempDir support;
  TrackingCheckpoint::writeText(text, support.path(), clock);
  const auto saved = TrackingCheckpoint::readFull(support.path(), clock);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->userId, 7);
  EXPECT_EQ(saved->payload.timeInSeconds, 200);
  EXPECT_EQ(saved->payload.activityMinutes->size(), 4u);
  EXPECT_EQ(*saved->payload.prevHash, kGenesis);
  EXPECT_EQ(saved->payload.chunkHash, ChunkBuilder::computeChunkHash("SESSION-1", kGenesis, saved->payload));
  EXPECT_EQ(chunk.chainHash, kGenesis);
}

}  // namespace
}  // namespace halvora
