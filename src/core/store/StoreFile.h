#pragma once

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/time/Clock.h"

// Reading and writing the JSON files of the local stores and outboxes.
// A missing file reads as nothing; so does anything but a regular file at
// the name (a link is never followed), with a warning. A file that exists
// but does not decode also reads as nothing, but is first copied aside as
// "<name>.corrupt-<yyyyMMddTHHmmssZ>" with a warning, so the store's first
// rewrite cannot destroy what may still be recovered by hand. A file that
// exists but cannot be read (out of descriptors, a failing disk) is another
// matter: it may hold the only copy of queued work, so the store must not
// write over it, and reads it again before its next write.
namespace halvora::StoreFile {

using Decode = std::function<void(const nlohmann::json&)>;

enum class Loaded {
  decoded,     // `decode` accepted the content
  nothing,     // no file, or one that does not decode (now copied aside)
  unreadable,  // a file is there but could not be read; logged and reported
};

// Reads `file`, parses it and hands the JSON to `decode`, which throws (any
// std::exception) when the content is not what the store expects.
// `component` prefixes the warnings ("OfflineQueue"). `text`, when given,
// receives the file's content once it decoded.
Loaded load(const std::filesystem::path& file, std::string_view component, const Decode& decode,
            Clock& clock = Clock::system(), std::string* text = nullptr);

// For a queue file that may have been unreadable before: reads `file` and
// puts the entries `decode` returns in front of `entries`, those queued in
// memory meanwhile. False, with `entries` untouched, while the file cannot
// be read. Sets `unsaved` when memory held entries the file lacks. `text` as
// for load().
template <class Entry, class DecodeEntries>
bool loadQueue(const std::filesystem::path& file, std::string_view component, const DecodeEntries& decode,
               Clock& clock, std::vector<Entry>& entries, bool& unsaved, std::string* text = nullptr) {
  std::vector<Entry> stored;
  if (load(file, component, [&](const nlohmann::json& json) { stored = decode(json); }, clock, text) ==
      Loaded::unreadable)
    return false;
  unsaved = unsaved || !entries.empty();
  entries.insert(entries.begin(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  return true;
}

// The compact JSON text of `value` for a store file. Never fails on text:
// outside text (a window title) may hold invalid UTF-8, and one such string
// must not keep every later rewrite of its file from happening, so invalid
// bytes are written as U+FFFD.
std::string encode(const nlohmann::json& value);

// Rewrites `file` durably with encode(value). False when the write fails,
// which is logged and reported; the caller's memory copy stays
// authoritative either way.
bool save(const std::filesystem::path& file, const nlohmann::json& value);
// The same for a text already encoded.
bool saveText(const std::filesystem::path& file, std::string_view text);
// Logs and reports that `file` could not be written, for stores that write
// it otherwise.
void reportUnwritable(const std::filesystem::path& file);

// The name a corrupt file is copied to at time `at`.
std::filesystem::path corruptCopyPath(const std::filesystem::path& file, WallTime at);

}  // namespace halvora::StoreFile
