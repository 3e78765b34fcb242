#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"
#include "tracker/engine/ChunkBuilder.h"
#include "tracker/engine/OpenChunk.h"

namespace halvora {

// Writes the crash checkpoint's file text straight from the open span, every
// few seconds, without copying the span's tables into a chunk first. The
// text is byte for byte what the chunk model's JSON form gives for the same
// snapshot ({"payload": the chunk, "userId": the user}, keys in order, no
// spaces), so every reader of the file, an older agent's included, reads it
// as before. What a span's completed buckets add to the text and to its
// counters is made once per bucket and kept until the span restarts.
//
// The snapshot is the open span from its start to `now` as one uncut chunk,
// linked from the session's chain without advancing it. Owned by the
// tracker queue.
class CheckpointEncoder {
 public:
  // Replaces `out`'s content with the file's text, keeping its storage;
  // false, with `out` left as it was, without a project or within a second
  // of the span's start.
  bool encode(const OpenChunk& chunk, const ChunkBuilder::Attribution& tracking, std::optional<std::int64_t> userId,
              WallTime now, std::string& out);

  // A table entry's text before and after its seconds, and the entry it was
  // made from.
  template <class Entry>
  struct EntryText {
    bool made = false;
    Entry source;
    std::string head;
    std::string tail;
  };

 private:
  // Brings the kept text and sums up to the span's completed buckets.
  void catchUp(const OpenChunk& chunk);

  std::uint64_t span_ = 0;
  bool started_ = false;
  std::string startText_;
  // The completed buckets taken so far: their objects, comma-separated, and
  // their sums.
  std::size_t buckets_ = 0;
  std::string bucketsText_;
  ChunkBuilder::BucketSums sums_;
  std::size_t lastSize_ = 0;
  // The entries' texts in the tables' order, and the open bucket's start
  // and the present as text.
  std::vector<EntryText<TrackApp>> appTexts_;
  std::vector<EntryText<TrackUrl>> pageTexts_;
  // The tables' revision the kept texts were last checked against.
  std::optional<std::uint64_t> entriesChecked_;
  WallTime openStart_{};
  std::optional<std::string> openStartText_;
  std::string nowText_;
};

}  // namespace halvora
