#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/models/TrackPayload.h"
#include "platform/time/Clock.h"

namespace halvora {
class CurrentUserContext;
}

// The running chunk of an active timer, saved every few seconds so that time
// tracked since the last cut chunk survives a crash, a forced quit or a power
// loss. One file, "tracking-checkpoint-zelt.json" in the support folder,
// holding {"userId", "payload"}; "userId" is left out when nobody is signed
// in. A file holding a bare chunk (written before the wrapper existed) reads
// as a chunk without a user.
//
// No lock of its own: every call is one file-system action on one path, the
// tracker orders its own writes and clears, and the durable write's rename
// makes each replacement all-or-nothing for a concurrent reader. Nothing here
// fails or throws. The forms without a folder use the support folder, the
// process-wide user context and the system clock.
namespace halvora::TrackingCheckpoint {

inline constexpr const char* kFileName = "tracking-checkpoint-zelt.json";

// The stored chunk and the user who was signed in when it was written.
struct Contents {
  std::optional<std::int64_t> userId;
  TrackPayload payload;
};

// Replaces the checkpoint with `payload`, stamped with the user signed in
// now. A chunk that cannot be encoded, or a failed write, leaves the previous
// checkpoint in place; writes that keep failing are reported once, until one
// succeeds again. When this process has not looked at the file yet, the
// first write reads it before replacing it, so one that does not decode is
// kept aside even if no read came first.
void write(const TrackPayload& payload);
void write(const TrackPayload& payload, const CurrentUserContext& users, const std::filesystem::path& folder,
           Clock& clock);
// The same with the file's text already made (the wrapper object above, as
// the chunk model's JSON form writes it).
void writeText(std::string_view text, const std::filesystem::path& folder, Clock& clock);

// The stored chunk with its user; nothing when the file is missing,
// unreadable or holds neither form. An undecodable file is left in place
// (and a copy of it kept aside, with a warning) until the next write or
// clear replaces it.
std::optional<Contents> readFull();
std::optional<Contents> readFull(const std::filesystem::path& folder, Clock& clock);

// The stored chunk alone, by the same rules.
std::optional<TrackPayload> read();
std::optional<TrackPayload> read(const std::filesystem::path& folder, Clock& clock);

// Deletes the checkpoint; a missing file or a failed delete is ignored.
void clear();
void clear(const std::filesystem::path& folder);

}  // namespace halvora::TrackingCheckpoint
