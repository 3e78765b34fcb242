#include "core/store/TrackingCheckpoint.h"

#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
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

// True the first time this process touches the checkpoint in `folder`.
bool firstLookAt(const std::filesystem::path& folder) {
  static auto* mutex = new std::mutex();
  static auto* seen = new std::set<std::filesystem::path>();
  std::lock_guard lock(*mutex);
  return seen->insert(folder).second;
}

}  // namespace

void write(const TrackPayload& payload) {
  write(payload, CurrentUserContext::shared(), supportFolder(), Clock::system());
}

void write(const TrackPayload& payload, const CurrentUserContext& users, const std::filesystem::path& folder,
           Clock& clock) {
  if (firstLookAt(folder)) readFull(folder, clock);
  nlohmann::json file = nlohmann::json::object();
  JsonFields::putOptional(file, "userId", users.userId());
  file["payload"] = payload;
  StoreFile::save(folder / kFileName, file);
}

std::optional<Contents> readFull() { return readFull(supportFolder(), Clock::system()); }

std::optional<Contents> readFull(const std::filesystem::path& folder, Clock& clock) {
  firstLookAt(folder);
  std::optional<Contents> contents;
  StoreFile::load(
      folder / kFileName, "TrackingCheckpoint", [&](const nlohmann::json& json) { contents = decode(json); }, clock);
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
