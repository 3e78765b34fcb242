#include "tracker/engine/ChunkBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/time/TimeFormat.h"
#include "tracker/engine/ChunkRecovery.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

WallTime at(const std::string& hms) { return TimeFormat::parseWireText("2024-05-01 " + hms).value(); }
std::string wire(const std::string& hms) { return "2024-05-01 " + hms; }
const std::string kGenesis(ChunkBuilder::kGenesisHash);

OpenChunk chunkFrom(const std::string& hms) {
  OpenChunk chunk;
  chunk.reanchor(at(hms));
  chunk.sessionId = "SESSION-1";
  chunk.chainHash = kGenesis;
  return chunk;
}

MinuteBucketPayload closed(const std::string& from, const std::string& to, std::int64_t tracked, std::int64_t active) {
  return {.startedAt = wire(from), .endedAt = wire(to), .keyboard = active, .mouse = active, .overall = active,
          .tracked = tracked, .inputTracked = active, .totalTime = tracked};
}

ChunkBuilder::FlushInput plain(const std::string& now) { return {.now = at(now), .tracking = {12, 345}}; }

// The signed text written out by hand and hashed with `openssl dgst -sha256
// -hmac SESSION-1`, so the chain does not only agree with itself.
TEST(ChunkBuilderTest, ChainValueMatchesAnIndependentHmac) {
  TrackPayload p{.projectId = 12, .taskId = 345, .startedAt = wire("10:10:00"), .endedAt = wire("10:20:00"),
                 .timeInSeconds = 600, .mouseCounts = 312, .keyboardCounts = 95, .subtractSeconds = 0};
  EXPECT_EQ(ChunkBuilder::computeChunkHash("SESSION-1", kGenesis, p),
            "f41239f99e5df0a0ab9cff8475e4a0d257c4b3aee65bcab4383794ec4a3c7c8f");
  p.taskId.reset();  // an empty field between its separators
  EXPECT_EQ(ChunkBuilder::computeChunkHash("SESSION-1", kGenesis, p),
            "3aa778757a340322139f703cf175170a92a2f7c0e3f5756b0951f0feb1d8b994");
  EXPECT_EQ(kGenesis.size(), 64u);
}

TEST(ChunkBuilderTest, SpanIsCutOnTheGridAndEntriesShared) {
  OpenChunk chunk = chunkFrom("10:07:13");
  chunk.apps["Code"] = TrackApp{.appName = "Code", .name = "Code", .seconds = 100};
  chunk.urls["https://a.example|https://a.example/x"] =
      TrackUrl{.appName = "Firefox", .name = "Firefox", .website = "https://a.example", .url = "https://a.example/x", .seconds = 1};
  const auto payloads = ChunkBuilder::buildFlushPayloads(chunk, plain("10:17:13"));
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0].timeInSeconds, 167);
  EXPECT_EQ(payloads[1].timeInSeconds, 433);
  EXPECT_EQ(payloads[0].apps->at(0).seconds, 28);
  EXPECT_EQ(payloads[1].apps->at(0).seconds, 72);
  EXPECT_FALSE(payloads[0].urls.has_value());  // its share is 0 there
  EXPECT_EQ(payloads[1].urls->at(0).seconds, 1);
  EXPECT_EQ(*payloads[0].prevHash, kGenesis);
  EXPECT_EQ(*payloads[1].prevHash, *payloads[0].chunkHash);
  EXPECT_EQ(chunk.chainHash, *payloads[1].chunkHash);
  EXPECT_EQ(chunk.chunkStart, at("10:17:13"));
  EXPECT_TRUE(chunk.apps.empty() && chunk.urls.empty());

  // The next flush goes on from the same chain.
  const auto next = ChunkBuilder::buildFlushPayloads(chunk, plain("10:19:00"));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(*next[0].prevHash, *payloads[1].chunkHash);

  OpenChunk aligned = chunkFrom("10:10:00");
  const auto one = ChunkBuilder::buildFlushPayloads(aligned, plain("10:20:00"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].timeInSeconds, 600);
}

TEST(ChunkBuilderTest, UncoveredTimeBeyondNinetySecondsIsSubtracted) {
  struct Case {
    std::int64_t tracked;
    std::int64_t subtract, cap;
  };
  for (const Case& c : std::vector<Case>{{509, 91, 509}, {510, 0, 600}}) {
    OpenChunk chunk = chunkFrom("10:10:00");
    // Eight full minutes and one partial, all active.
    for (int m = 0; m < 8; ++m) {
      const std::string from = "10:1" + std::to_string(m) + ":00";
      chunk.completedBuckets.push_back(closed(from, "10:1" + std::to_string(m) + ":59", 60, 600));
    }
    chunk.bucket = MinuteBucketState{.startUtc = at("10:18:00"), .totalTime = c.tracked - 480, .tracked = c.tracked - 480,
                                     .inputTracked = 600, .keyboard = 600, .mouse = 600, .overall = 600};
    const auto payloads = ChunkBuilder::buildFlushPayloads(chunk, plain("10:20:00"));
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].subtractSeconds, c.subtract) << c.tracked;
    EXPECT_EQ(payloads[0].tracked, c.tracked) << c.tracked;
    EXPECT_EQ(payloads[0].keyboardCounts, c.cap) << c.tracked;
    EXPECT_EQ(payloads[0].overall, c.cap) << c.tracked;
  }

  OpenChunk empty = chunkFrom("10:10:00");
  const auto bare = ChunkBuilder::buildFlushPayloads(empty, plain("10:20:00"));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].subtractSeconds, 0);
  EXPECT_EQ(bare[0].tracked + bare[0].inputTracked + bare[0].overall + bare[0].mouseCounts + bare[0].keyboardCounts, 0);
  EXPECT_FALSE(bare[0].activityMinutes.has_value());
}

TEST(ChunkBuilderTest, ClipIdleAndMissingProjectBoundTheChunk) {
  auto withOpenBucket = [] {
    OpenChunk chunk = chunkFrom("10:00:00");
    chunk.bucket = MinuteBucketState{.startUtc = at("10:00:00"), .totalTime = 45, .tracked = 45, .inputTracked = 45};
    chunk.apps["Code"] = TrackApp{.appName = "Code", .name = "Code", .seconds = 45};
    return chunk;
  };
  {
    OpenChunk chunk = withOpenBucket();
    auto input = plain("10:00:45");
    input.clipTo = at("10:00:20");
    const auto p = ChunkBuilder::buildFlushPayloads(chunk, input);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].activityMinutes->at(0).totalTime, 20);
    EXPECT_EQ(p[0].activityMinutes->at(0).endedAt, wire("10:00:20"));
    EXPECT_EQ(chunk.chunkStart, at("10:00:20"));
  }
  {
    OpenChunk chunk = withOpenBucket();
    const auto p = ChunkBuilder::buildFlushPayloads(chunk, plain("10:00:50"));
    EXPECT_EQ(p[0].activityMinutes->at(0).totalTime, 45);
    EXPECT_EQ(p[0].activityMinutes->at(0).endedAt, wire("10:00:50"));
  }
  {
    OpenChunk chunk = withOpenBucket();
    auto input = plain("10:00:50");
    input.clipTo = at("10:00:40");
    input.idleStartedAt = at("10:00:30");  // wins over a later clip
    EXPECT_EQ(ChunkBuilder::buildFlushPayloads(chunk, input)[0].endedAt, wire("10:00:30"));
  }
  {
    OpenChunk chunk = withOpenBucket();
    auto input = plain("10:00:50");
    input.idleStartedAt = at("09:59:59");  // nothing left: the build-up goes
    EXPECT_TRUE(ChunkBuilder::buildFlushPayloads(chunk, input).empty());
    EXPECT_EQ(chunk.bucket.totalTime, 0);
    EXPECT_TRUE(chunk.apps.empty());
    EXPECT_EQ(chunk.chunkStart, at("10:00:00"));
  }
  {
    OpenChunk chunk = withOpenBucket();
    auto input = plain("10:00:50");
    input.clipTo = at("09:59:00");  // not idle: the span stays as it is
    EXPECT_TRUE(ChunkBuilder::buildFlushPayloads(chunk, input).empty());
    EXPECT_EQ(chunk.bucket.totalTime, 45);
  }
  {
    OpenChunk chunk = withOpenBucket();
    auto input = plain("10:00:50");
    input.tracking = {};
    EXPECT_TRUE(ChunkBuilder::buildFlushPayloads(chunk, input).empty());
    EXPECT_EQ(chunk.apps.size(), 1u);
    input.target = ChunkBuilder::Attribution{7, std::nullopt};  // a stop's target bills the chunk
    const auto p = ChunkBuilder::buildFlushPayloads(chunk, input);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].projectId, 7);
    EXPECT_FALSE(p[0].taskId.has_value());
  }
}

TrackPayload checkpointChunk(const std::string& from, const std::string& to) {
  const std::int64_t length = std::chrono::duration_cast<std::chrono::seconds>(at(to) - at(from)).count();
  TrackPayload p{.projectId = 12, .taskId = 345, .startedAt = wire(from), .endedAt = wire(to), .timeInSeconds = length,
                 .totalTime = length, .mouseCounts = 40, .keyboardCounts = 30, .tracked = length,
                 .trackingSessionId = "SESSION-1", .prevHash = "abc"};
  p.chunkHash = ChunkBuilder::computeChunkHash("SESSION-1", "abc", p);
  return p;
}

TEST(ChunkBuilderTest, ReplayClampsAndReslicesWithAFreshChain) {
  const WallTime now = at("12:00:00");
  {
    const TrackPayload p = checkpointChunk("10:05:00", "10:08:00");
    const auto clamped = ChunkRecovery::clampRecoveredPayload(p, now);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->chunkHash, p.chunkHash);
    const auto slices = ChunkRecovery::sliceRecoveredPayload(*clamped);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].chunkHash, p.chunkHash);
  }
  {
    const auto slices = ChunkRecovery::sliceRecoveredPayload(checkpointChunk("10:05:00", "10:13:00"));
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].timeInSeconds, 300);
    EXPECT_EQ(slices[1].timeInSeconds, 180);
    EXPECT_EQ(*slices[0].prevHash, "abc");
    EXPECT_EQ(*slices[1].prevHash, *slices[0].chunkHash);
    // Without buckets: subtracted whole once over 90 s, so every count is 0.
    EXPECT_EQ(slices[0].subtractSeconds, 0);  // no bucket anywhere: nothing subtracted
    EXPECT_EQ(slices[0].keyboardCounts + slices[1].keyboardCounts, 30);
  }
  {
    const auto clamped = ChunkRecovery::clampRecoveredPayload(checkpointChunk("11:58:00", "12:05:00"), now);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->endedAt, wire("12:00:00"));
    EXPECT_EQ(clamped->timeInSeconds, 120);
    EXPECT_EQ(clamped->chunkHash, ChunkBuilder::computeChunkHash("SESSION-1", "abc", *clamped));
  }
  {
    // 600 s plus the largest jitter plus 10 s of slack, no more.
    EXPECT_EQ(ChunkRecovery::clampRecoveredPayload(checkpointChunk("10:05:00", "10:17:09"), now)->endedAt, wire("10:17:09"));
    const auto clamped = ChunkRecovery::clampRecoveredPayload(checkpointChunk("10:05:00", "10:19:10"), now);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->endedAt, wire("10:17:09"));
    EXPECT_EQ(ChunkRecovery::sliceRecoveredPayload(*clamped).size(), 2u);
  }
  EXPECT_FALSE(ChunkRecovery::clampRecoveredPayload(checkpointChunk("10:08:00", "10:05:00"), now));
  TrackPayload garbled = checkpointChunk("10:05:00", "10:08:00");
  garbled.startedAt = "yesterday";
  EXPECT_FALSE(ChunkRecovery::clampRecoveredPayload(garbled, now));
}

TEST(ChunkBuilderTest, ResliceSubtractsASliceWithoutBucketsWhenTheChunkHasSome) {
  TrackPayload p = checkpointChunk("10:05:00", "10:13:00");
  p.activityMinutes = std::vector<MinuteBucketPayload>{closed("10:11:00", "10:12:00", 60, 60)};
  const auto slices = ChunkRecovery::sliceRecoveredPayload(p);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].subtractSeconds, 300);
  EXPECT_EQ(slices[0].keyboardCounts + slices[0].mouseCounts + slices[0].tracked, 0);
  EXPECT_EQ(slices[1].subtractSeconds, 120);
  EXPECT_EQ(slices[1].tracked, 60);
}

}  // namespace
}  // namespace halvora
