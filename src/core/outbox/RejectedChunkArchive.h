#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/models/TrackPayload.h"
#include "platform/time/Clock.h"

namespace halvora {

// The folder "rejected-tracks-zelt" of the chunk outbox: one file per chunk
// that left the queue for good, "<prefix>-<chunk id>.json", holding a
// RejectedChunk. Chunks refused for a future time stamp, or without a reason,
// are due back once real time has passed their end.
//
// It knows nothing of the queue. Taking chunks back is two steps, eligible()
// and remove(), because the owner may delete the files only once its own
// file holds the chunks. Not thread-safe: the owner calls it under its lock.
class RejectedChunkArchive {
 public:
  // How often a chunk refused for its time stamp is re-queued before only a
  // refusal stamped before the chunk's end (a clock that was set back) may
  // re-queue it again.
  static constexpr std::int64_t maxRequeues = 3;

  // An archived chunk due back in the queue: its re-queue count including
  // this return, and the file that holds it until the queue does.
  struct Returning {
    TrackPayload chunk;
    std::int64_t requeueCount = 0;
    std::filesystem::path file;
  };

  // `clock` is the local clock that stamps archived chunks.
  RejectedChunkArchive(std::filesystem::path folder, Clock& clock);

  // Writes the chunk's file, creating the folder when it is missing;
  // `requeueCount` is how often the chunk came back from here before.
  // False when the file could not be written.
  bool add(const TrackPayload& chunk, const std::string& prefix, const std::optional<std::string>& reason,
           std::int64_t requeueCount);

  // The chunks of the "rejected-" files due back at `serverNow`, in the
  // order of their file names. Files that do not decode are skipped.
  std::vector<Returning> eligible(WallTime serverNow) const;

  // Deletes the files the returned chunks came from.
  void remove(const std::vector<Returning>& returned) const;

 private:
  const std::filesystem::path folder_;
  Clock& clock_;
};

}  // namespace halvora
