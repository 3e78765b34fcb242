#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/models/MinuteBucketPayload.h"
#include "core/models/TrackApp.h"
#include "core/models/TrackUrl.h"
#include "tracker/engine/MinuteBucketState.h"

namespace halvora {

// The span of a session not yet cut into chunks, and the session's place in
// its hash chain. Owned by the tracker queue.
struct OpenChunk {
  // Most distinct applications and pages one chunk records.
  static constexpr std::size_t kMaxEntries = 250;

  WallTime chunkStart{};
  std::vector<MinuteBucketPayload> completedBuckets;
  MinuteBucketState bucket;
  // By application name, and by website "|" address. Ordered maps, so the
  // chunks built from them list their entries in one repeatable order.
  std::map<std::string, TrackApp> apps;
  std::map<std::string, TrackUrl> urls;
  std::string sessionId;
  std::string chainHash;
  // Moved by every reanchor, so what was made once from the completed
  // buckets of a span is known to belong to that span.
  std::uint64_t span = 0;
  // Moved by every change to the tables other than to an entry's seconds
  // (an entry added or removed, the tables emptied): what was made once
  // from their entries is known to still match them while it stays.
  std::uint64_t entriesRevision = 0;

  // Starts an empty span at `at`: no buckets, a fresh open bucket, no
  // applications or pages. The chain stays where it is.
  void reanchor(WallTime at);
};

}  // namespace halvora
