#include "core/store/StoreFile.h"

#include "platform/fs/DurableFile.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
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

Loaded load(const std::filesystem::path& file, std::string_view component, const Decode& decode, Clock& clock,
            std::string* text) {
  std::error_code failure;
  std::optional<std::string> content = AtomicFile::read(file, &failure);
  if (failure) {
    const std::string name = file.filename().string();
    Log::warn(std::string(component) + ": " + name + " could not be read (" + failure.message() +
              "); not written over until it can be");
    ErrorReporter::report({.kind = "store_unreadable",
                           .message = name + " could not be read",
                           .context = {{"file", name}, {"error", failure.message()}},
                           .throttleKey = "store-unreadable-" + name});
    return Loaded::unreadable;
  }
  if (!content) {
    // A link or a FIFO planted at the name is never read through; the store
    // starts empty and its next write replaces the entry itself.
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::symlink_status(file, ignored).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) {
      Log::warn(std::string(component) + ": " + file.filename().string() + " is " +
                (type == std::filesystem::file_type::symlink ? "a link" : "not a regular file") +
                "; read as none and replaced at the next write");
    }
    return Loaded::nothing;
  }
  try {
    decode(JsonFields::parse(*content));
    if (text) *text = std::move(*content);
    return Loaded::decoded;
  } catch (const std::exception& e) {
    const std::filesystem::path copy = corruptCopyPath(file, clock.now());
    const bool kept = DurableFile::write(*content, copy);
    Log::warn(std::string(component) + ": " + file.filename().string() + " could not be decoded (" + e.what() +
              "); " + (kept ? "kept a copy as " + copy.filename().string() : std::string("could not keep a copy")) +
              " and starting empty");
    return Loaded::nothing;
  }
}

std::string encode(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool save(const std::filesystem::path& file, const nlohmann::json& value) { return saveText(file, encode(value)); }

bool saveText(const std::filesystem::path& file, std::string_view text) {
  if (DurableFile::write(text, file)) return true;
  reportUnwritable(file);
  return false;
}

void reportUnwritable(const std::filesystem::path& file) {
  // A full disk, a read-only folder or a folder in the file's place: what
  // the store holds lives in memory only until a later write succeeds.
  const std::string name = file.filename().string();
  Log::warn("StoreFile: could not write " + name + "; the change is kept in memory");
  ErrorReporter::report({.kind = "store_unwritable",
                         .message = name + " could not be written",
                         .context = {{"file", name}},
                         .throttleKey = "store-unwritable-" + name});
}

}  // namespace halvora::StoreFile
