#include "tracker/engine/OpenChunk.h"

namespace halvora {

void OpenChunk::reanchor(WallTime at) {
  chunkStart = at;
  completedBuckets.clear();
  bucket = MinuteBucketState{.startUtc = at};
  apps.clear();
  urls.clear();
  ++span;
  ++entriesRevision;
}

}  // namespace halvora
