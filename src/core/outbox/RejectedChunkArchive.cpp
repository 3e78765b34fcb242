#include "core/outbox/RejectedChunkArchive.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/outbox/RejectedChunk.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonFields.h"
#include "platform/text/AsciiCase.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

namespace fs = std::filesystem;

namespace {

// How far real time must be past an archived chunk's end before a refusal
// for its time stamp is tried again.
constexpr std::chrono::seconds requeueMargin{60};

// An archive file: a RejectedChunk, or failing that a bare chunk (no
// reason, no rejection time, count 0); nothing when it is neither.
std::optional<RejectedChunk> decodeArchived(const std::string& text) {
  nlohmann::json json;
  try {
    json = JsonFields::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    return json.get<RejectedChunk>();
  } catch (const std::exception&) {
  }
  try {
    return RejectedChunk{.payload = json.get<TrackPayload>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RejectedChunkArchive::RejectedChunkArchive(std::filesystem::path folder, Clock& clock)
    : folder_(std::move(folder)), clock_(clock) {}

bool RejectedChunkArchive::add(const TrackPayload& chunk, const std::string& prefix,
                               const std::optional<std::string>& reason, std::int64_t requeueCount) {
  const RejectedChunk record{
      .payload = chunk,
      .rejectReason = reason,
      .rejectedAt = TimeFormat::secondsSince2001(clock_.now()),
      .requeueCount = requeueCount,
  };
  // StoreFile::save creates the folder when it is missing.
  return StoreFile::save(folder_ / (prefix + "-" + chunk.id + ".json"), nlohmann::json(record));
}

std::vector<RejectedChunkArchive::Returning> RejectedChunkArchive::eligible(WallTime serverNow) const {
  std::vector<Returning> due;
  std::error_code error;
  fs::directory_iterator entries(folder_, error);
  if (error) return due;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : entries) files.push_back(entry.path());
  // By name, so that the order of chunks re-queued in one pass is stable.
  std::ranges::sort(files);

  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (!name.starts_with("rejected-") || !name.ends_with(".json")) continue;
    // Read without StoreFile: an archive file that does not decode is never
    // rewritten, only skipped, so there is nothing to save it from; a copy
    // would be made again at every drain.
    const std::optional<std::string> text = AtomicFile::read(file);
    if (!text) continue;
    std::optional<RejectedChunk> record = decodeArchived(*text);
    if (!record) continue;
    if (record->rejectReason && AsciiCase::lower(*record->rejectReason) != "future_timestamp") continue;
    const std::optional<WallTime> end = TimeFormat::parseWireText(record->payload.endedAt);
    if (!end || !(*end < serverNow - requeueMargin)) continue;

    std::int64_t count = record->requeueCount;
    if (count >= maxRequeues) {
      // Past the cap only a refusal stamped before the chunk's own end may
      // try again: that chunk was judged by a clock that has since moved.
      if (!record->rejectedAt || !(*record->rejectedAt < TimeFormat::secondsSince2001(*end))) continue;
      count = 0;
    }
    due.push_back(Returning{.chunk = std::move(record->payload), .requeueCount = count + 1, .file = file});
  }
  return due;
}

void RejectedChunkArchive::remove(const std::vector<Returning>& returned) const {
  for (const Returning& chunk : returned) {
    std::error_code ignored;
    fs::remove(chunk.file, ignored);
  }
}

}  // namespace halvora
