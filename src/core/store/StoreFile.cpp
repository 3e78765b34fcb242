#include "core/store/StoreFile.h"

#include "platform/fs/DurableFile.h"
#include "core/log/Log.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonFields.h"
#include "platform/time/TimeFormat.h"

namespace halvora::StoreFile {

std::filesystem::path corruptCopyPath(const std::filesystem::path& file, WallTime at) {
  std::filesystem::path copy = file;
  copy += ".corrupt-";
  copy += TimeFormat::iso8601Basic(at);
  return copy;
}

bool load(const std::filesystem::path& file, std::string_view component, const Decode& decode, Clock& clock) {
  std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return false;
  try {
    decode(JsonFields::parse(*text));
    return true;
  } catch (const std::exception& e) {
    const std::filesystem::path copy = corruptCopyPath(file, clock.now());
    const bool kept = DurableFile::write(*text, copy);
    Log::warn(std::string(component) + ": " + file.filename().string() + " could not be decoded (" + e.what() +
              "); " + (kept ? "kept a copy as " + copy.filename().string() : std::string("could not keep a copy")) +
              " and starting empty");
    return false;
  }
}

std::string encode(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool save(const std::filesystem::path& file, const nlohmann::json& value) {
  return DurableFile::write(encode(value), file);
}

}  // namespace halvora::StoreFile
