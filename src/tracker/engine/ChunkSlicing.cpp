#include "tracker/engine/ChunkSlicing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/time/TimeFormat.h"

namespace halvora::ChunkSlicing {
namespace {

using std::chrono::seconds;

std::int64_t wholeSecondsSince1970(WallTime t) {
  return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
}

WallTime atSecond(std::int64_t s) { return WallTime(seconds(s)); }

// Wide enough for any product of a total and a duration read from a file.
__extension__ using Wide = __int128;

// Each counter in the order the cut shares them.
constexpr std::int64_t MinuteBucketPayload::*kCounters[] = {
    &MinuteBucketPayload::keyboard, &MinuteBucketPayload::mouse,        &MinuteBucketPayload::overall,
    &MinuteBucketPayload::tracked,  &MinuteBucketPayload::inputTracked, &MinuteBucketPayload::totalTime,
};

}  // namespace

std::vector<ChunkSliceWindow> buildSliceWindows(WallTime start, WallTime end, std::int64_t stepSeconds) {
  std::vector<ChunkSliceWindow> windows;
  if (stepSeconds <= 0 || end <= start) return windows;
  const std::int64_t s = wholeSecondsSince1970(start);
  const std::int64_t e = wholeSecondsSince1970(end);
  if (s >= e) return windows;
  for (std::int64_t p = s;;) {
    const std::int64_t line = (p / stepSeconds + 1) * stepSeconds;
    const std::int64_t x = std::min(line, e);
    if (x > p) windows.push_back({atSecond(p), atSecond(x), x - p});
    if (line >= e) break;
    p = x;
  }
  return windows;
}

std::vector<std::int64_t> splitIntegerByDurations(std::int64_t total, const std::vector<std::int64_t>& input) {
  std::vector<std::int64_t> durations(input.size());
  std::transform(input.begin(), input.end(), durations.begin(), [](std::int64_t d) { return std::max<std::int64_t>(d, 0); });
  std::vector<std::int64_t> shares(durations.size(), 0);
  const std::int64_t sum = std::accumulate(durations.begin(), durations.end(), std::int64_t{0});
  if (total < 1 || sum < 1) return shares;

  std::int64_t given = 0;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    shares[i] = static_cast<std::int64_t>((static_cast<Wide>(total) * durations[i]) / sum);
    given += shares[i];
  }
  const std::int64_t rest = total - given;
  if (rest < 1) return shares;

  std::vector<double> fraction(durations.size());
  for (std::size_t i = 0; i < durations.size(); ++i) {
    const double exact = static_cast<double>(durations[i]) * static_cast<double>(total) / static_cast<double>(sum);
    fraction[i] = exact - std::floor(exact);
  }
  std::vector<std::size_t> order(durations.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fraction[a] > fraction[b]; });
  for (std::int64_t k = 0; k < rest; ++k) ++shares[order[static_cast<std::size_t>(k) % order.size()]];
  return shares;
}

std::vector<MinuteBucketPayload> splitBucketAtCutoff(const MinuteBucketPayload& bucket, WallTime cut) {
  const std::optional<WallTime> start = TimeFormat::parseWireText(bucket.startedAt);
  const std::optional<WallTime> end = TimeFormat::parseWireText(bucket.endedAt);
  if (!start || !end || *end <= *start || cut <= *start || cut >= *end) return {bucket};

  const double f = std::chrono::duration<double>(cut - *start).count() / std::chrono::duration<double>(*end - *start).count();
  const std::string cutText = TimeFormat::wireText(cut);
  MinuteBucketPayload first = bucket;
  MinuteBucketPayload second = bucket;
  first.endedAt = cutText;
  second.startedAt = cutText;
  for (auto counter : kCounters) {
    const std::int64_t part = std::llround(static_cast<double>(bucket.*counter) * f);
    first.*counter = part;
    second.*counter = bucket.*counter - part;
  }
  return {first, second};
}

std::vector<std::vector<MinuteBucketPayload>> assignBucketsToSlices(const std::vector<MinuteBucketPayload>& buckets,
                                                                    const std::vector<ChunkSliceWindow>& windows) {
  std::vector<std::vector<MinuteBucketPayload>> lists(windows.size());
  if (windows.empty()) return lists;
  const std::size_t last = windows.size() - 1;

  for (const MinuteBucketPayload& original : buckets) {
    const WallTime start = TimeFormat::parseWireText(original.startedAt).value_or(windows.front().start);
    std::size_t w = start < windows.front().start ? 0 : last;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].start <= start && start < windows[i].end) {
        w = i;
        break;
      }
    }
    MinuteBucketPayload current = original;
    while (w < last) {
      const std::optional<WallTime> end = TimeFormat::parseWireText(current.endedAt);
      if (!end || *end <= windows[w].end) break;
      std::vector<MinuteBucketPayload> parts = splitBucketAtCutoff(current, windows[w].end);
      if (parts.size() != 2) break;
      if (parts[0].totalTime > 0) lists[w].push_back(std::move(parts[0]));
      current = std::move(parts[1]);
      ++w;
    }
    if (current.totalTime >= 1) lists[w].push_back(std::move(current));
  }
  return lists;
}

}  // namespace halvora::ChunkSlicing
