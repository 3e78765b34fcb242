#include "core/store/TrackingCheckpoint.h"

#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
#include "platform/fs/DurableFile.h"
#include "platform/json/JsonFields.h"

namespace halvora::TrackingCheckpoint {
namespace {

const std::filesystem::path& supportFolder() {
  static const std::filesystem::path* folder = new std::filesystem::path(AppConfig::supportDirectory());
  return *folder;
}

// The wrapper first; failing that, a bare chunk without a user. When neither
// fits, the bare chunk's error propagates and the file counts as undecodable.
Contents decode(const nlohmann::json& json) {
  try {
    const JsonFields::Json& object = JsonFields::requireObject(json, "checkpoint");
    std::optional<std::int64_t> userId = JsonFields::optionalIntegral(object, "userId");
    auto payload = object.find("payload");
    if (payload == object.end()) throw JsonError("field \"payload\" is missing");
    return Contents{.userId = userId, .payload = payload->get<TrackPayload>()};
  } catch (const std::exception&) {
    return Contents{.userId = std::nullopt, .payload = json.get<TrackPayload>()};
  }
}

// Whether this process has read the checkpoint in `folder` (found, missing
// or undecodable, but not unreadable); `justRead` records that it now has.
bool readBefore(const std::filesystem::path& folder, bool justRead = false) {
  static auto* mutex = new std::mutex();
  static auto* folders = new std::set<std::filesystem::path>();
  std::lock_guard lock(*mutex);
  if (justRead) folders->insert(folder);
  return folders->contains(folder);
}

// Records whether the last write in `folder` failed; true when this one
// failed after a success (or as the first).
bool failingNow(const std::filesystem::path& folder, bool failed) {
  static auto* mutex = new std::mutex();
  static auto* failing = new std::set<std::filesystem::path>();
  std::lock_guard lock(*mutex);
  if (!failed) {
    failing->erase(folder);
    return false;
  }
  return failing->insert(folder).second;
}

}  // namespace

void write(const TrackPayload& payload) {
  write(payload, CurrentUserContext::shared(), supportFolder(), Clock::system());
}

void write(const TrackPayload& payload, const CurrentUserContext& users, const std::filesystem::path& folder,
           Clock& clock) {
  nlohmann::json file = nlohmann::json::object();
  JsonFields::putOptional(file, "userId", users.userId());
  file["payload"] = payload;
  writeText(StoreFile::encode(file), folder, clock);
}

void writeText(std::string_view text, const std::filesystem::path& folder, Clock& clock) {
  // The file of an earlier run is read before the first write replaces it:
  // one that does not decode is copied aside, and one that cannot be read
  // (out of descriptors) is not written over, as it may hold the only record
  // of a crashed session's time; the next write tries again.
  if (!readBefore(folder)) {
    readFull(folder, clock);
    if (!readBefore(folder)) return;
  }
  const std::filesystem::path target = folder / kFileName;
  const bool written = DurableFile::write(text, target);
  // Rewritten every few seconds: a write that keeps failing (a folder in
  // the file's place) is reported when it starts failing, not each time.
  if (failingNow(folder, !written)) StoreFile::reportUnwritable(target);
}

std::optional<Contents> readFull() { return readFull(supportFolder(), Clock::system()); }

std::optional<Contents> readFull(const std::filesystem::path& folder, Clock& clock) {
  std::optional<Contents> contents;
  if (StoreFile::load(
          folder / kFileName, "TrackingCheckpoint", [&](const nlohmann::json& json) { contents = decode(json); },
          clock) != StoreFile::Loaded::unreadable) {
    readBefore(folder, true);
  }
  return contents;
}

std::optional<TrackPayload> read() { return read(supportFolder(), Clock::system()); }

std::optional<TrackPayload> read(const std::filesystem::path& folder, Clock& clock) {
  std::optional<Contents> contents = readFull(folder, clock);
  if (!contents) return std::nullopt;
  return std::move(contents->payload);
}

void clear() { clear(supportFolder()); }

void clear(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove(folder / kFileName, ignored);
}

}  // namespace halvora::TrackingCheckpoint
