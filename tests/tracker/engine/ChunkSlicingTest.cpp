#include "tracker/engine/ChunkSlicing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Durations = std::vector<std::int64_t>;

WallTime at(const std::string& hms) { return TimeFormat::parseWireText("2024-05-01 " + hms).value(); }
std::string wire(const std::string& hms) { return "2024-05-01 " + hms; }

// "start-end/duration" per window, times as HH:MM:SS.
std::vector<std::string> describe(const std::vector<ChunkSliceWindow>& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows)
    out.push_back(TimeFormat::wireText(w.start).substr(11) + "-" + TimeFormat::wireText(w.end).substr(11) + "/" +
                  std::to_string(w.durationSeconds));
  return out;
}

TEST(ChunkSlicingTest, SliceWindowsFollowTheEpochGrid) {
  struct Case {
    WallTime start, end;
    std::int64_t step;
    std::vector<std::string> windows;
  };
  const std::vector<Case> cases = {
      {at("10:04:30") + 700ms, at("10:23:10"), 600, {"10:04:30-10:10:00/330", "10:10:00-10:20:00/600", "10:20:00-10:23:10/190"}},
      {at("10:10:00"), at("10:20:00"), 600, {"10:10:00-10:20:00/600"}},
      {at("10:09:59"), at("10:10:01"), 600, {"10:09:59-10:10:00/1", "10:10:00-10:10:01/1"}},
      {at("10:12:00"), at("10:12:30") + 900ms, 600, {"10:12:00-10:12:30/30"}},
      {at("10:12:00"), at("10:12:00"), 600, {}},
      {at("10:12:00"), at("10:11:00"), 600, {}},
      {at("10:12:00") + 100ms, at("10:12:00") + 900ms, 600, {}},
      {at("10:12:00"), at("10:13:00"), 0, {}},
      {at("10:12:00"), at("10:13:00"), -600, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(ChunkSlicing::buildSliceWindows(c.start, c.end, c.step)), c.windows)
        << TimeFormat::wireText(c.start) << " .. " << TimeFormat::wireText(c.end) << " step " << c.step;
  }
}

TEST(ChunkSlicingTest, IntegerSharesAddUpWithTiesToTheEarlierSlice) {
  struct Case {
    std::int64_t total;
    Durations durations, shares;
  };
  const std::vector<Case> cases = {
      {10, {330, 600, 190}, {3, 5, 2}},
      {1, {300, 300}, {1, 0}},
      {100, {167, 433}, {28, 72}},
      {0, {300, 300}, {0, 0}},
      {-5, {300, 300}, {0, 0}},
      {10, {0, 0}, {0, 0}},
      {10, {-3, -4}, {0, 0}},
      {10, {-300, 100, 100}, {0, 5, 5}},
      {7, {}, {}},
      {3, {1, 1, 1, 1}, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChunkSlicing::splitIntegerByDurations(c.total, c.durations), c.shares) << c.total;

  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    const std::int64_t total = std::uniform_int_distribution<std::int64_t>(0, 5000)(random);
    Durations durations(std::uniform_int_distribution<std::size_t>(1, 6)(random));
    for (auto& d : durations) d = std::uniform_int_distribution<std::int64_t>(0, 600)(random);
    const std::int64_t sum = std::accumulate(durations.begin(), durations.end(), std::int64_t{0});
    const Durations shares = ChunkSlicing::splitIntegerByDurations(total, durations);
    if (sum == 0) continue;
    EXPECT_EQ(std::accumulate(shares.begin(), shares.end(), std::int64_t{0}), total);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      const double exact = static_cast<double>(total) * static_cast<double>(durations[i]) / static_cast<double>(sum);
      EXPECT_LT(std::abs(static_cast<double>(shares[i]) - exact), 1.0);
    }
  }
}

MinuteBucketPayload bucket(const std::string& from, const std::string& to, std::int64_t total, std::int64_t keyboard = 0) {
  return MinuteBucketPayload{.startedAt = from.size() == 8 ? wire(from) : from,
                             .endedAt = to.size() == 8 ? wire(to) : to,
                             .keyboard = keyboard,
                             .mouse = total,
                             .overall = total,
                             .tracked = total,
                             .inputTracked = total,
                             .totalTime = total};
}

// "from-to total/keyboard" per bucket.
std::vector<std::string> describe(const std::vector<MinuteBucketPayload>& buckets) {
  std::vector<std::string> out;
  for (const auto& b : buckets)
    out.push_back(b.startedAt.substr(b.startedAt.size() >= 8 ? b.startedAt.size() - 8 : 0) + "-" +
                  b.endedAt.substr(b.endedAt.size() >= 8 ? b.endedAt.size() - 8 : 0) + " " +
                  std::to_string(b.totalTime) + "/" + std::to_string(b.keyboard));
  return out;
}

TEST(ChunkSlicingTest, BucketCutSharesEveryCounterByTheCutsPosition) {
  struct Case {
    MinuteBucketPayload bucket;
    WallTime cut;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      // f = 0.25: 2.5 keyboard seconds round away from zero.
      {bucket("10:09:45", "10:10:45", 60, 10), at("10:10:00"), {"10:09:45-10:10:00 15/3", "10:10:00-10:10:45 45/7"}},
      {bucket("10:09:50", "10:10:50", 1, 1), at("10:10:00"), {"10:09:50-10:10:00 0/0", "10:10:00-10:10:50 1/1"}},
      {bucket("10:09:00", "10:10:00", 60, 10), at("10:10:00"), {"10:09:00-10:10:00 60/10"}},
      {bucket("10:09:00", "10:10:00", 60, 10), at("10:09:00"), {"10:09:00-10:10:00 60/10"}},
      {bucket("10:09:00", "10:09:00", 60, 10), at("10:09:00"), {"10:09:00-10:09:00 60/10"}},
      {bucket("garbage!", "10:10:00", 60, 10), at("10:09:30"), {"garbage!-10:10:00 60/10"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(ChunkSlicing::splitBucketAtCutoff(c.bucket, c.cut)), c.parts);
}

TEST(ChunkSlicingTest, BucketsLandInTheirWindowsAndAreCutAtGridLines) {
  const auto windows = ChunkSlicing::buildSliceWindows(at("10:05:00"), at("10:25:00"), 600);
  ASSERT_EQ(windows.size(), 3u);
  struct Case {
    std::string name;
    std::vector<MinuteBucketPayload> buckets;
    std::vector<std::vector<std::string>> lists;
  };
  const std::vector<Case> cases = {
      {"straddles one line", {bucket("10:09:45", "10:10:45", 60, 10)}, {{"10:09:45-10:10:00 15/3"}, {"10:10:00-10:10:45 45/7"}, {}}},
      {"straddles two lines",
       {bucket("10:09:30", "10:20:30", 660, 0)},
       {{"10:09:30-10:10:00 30/0"}, {"10:10:00-10:20:00 600/0"}, {"10:20:00-10:20:30 30/0"}}},
      {"ends on the line", {bucket("10:09:00", "10:10:00", 60, 4)}, {{"10:09:00-10:10:00 60/4"}, {}, {}}},
      {"starts before the first window", {bucket("10:04:30", "10:05:30", 60, 0)}, {{"10:04:30-10:05:30 60/0"}, {}, {}}},
      {"reaches past the last window", {bucket("10:24:30", "10:25:30", 60, 0)}, {{}, {}, {"10:24:30-10:25:30 60/0"}}},
      {"starts after every window", {bucket("10:30:00", "10:31:00", 60, 0)}, {{}, {}, {"10:30:00-10:31:00 60/0"}}},
      {"start unreadable", {bucket("garbage!", "10:21:00", 60, 0)}, {{"garbage!-10:21:00 60/0"}, {}, {}}},
      {"end unreadable", {bucket("10:19:30", "garbage!", 60, 0)}, {{}, {"10:19:30-garbage! 60/0"}, {}}},
      {"first piece without time", {bucket("10:09:50", "10:10:50", 1, 1)}, {{}, {"10:10:00-10:10:50 1/1"}, {}}},
      {"no time at all", {bucket("10:11:00", "10:12:00", 0, 0)}, {{}, {}, {}}},
      {"keeps input order",
       {bucket("10:12:00", "10:13:00", 60), bucket("10:11:00", "10:12:00", 60)},
       {{}, {"10:12:00-10:13:00 60/0", "10:11:00-10:12:00 60/0"}, {}}},
  };
  for (const Case& c : cases) {
    const auto lists = ChunkSlicing::assignBucketsToSlices(c.buckets, windows);
    std::vector<std::vector<std::string>> described;
    for (const auto& list : lists) described.push_back(describe(list));
    EXPECT_EQ(described, c.lists) << c.name;
  }
  EXPECT_TRUE(ChunkSlicing::assignBucketsToSlices({bucket("10:11:00", "10:12:00", 60)}, {}).empty());
}

}  // namespace
}  // namespace halvora
