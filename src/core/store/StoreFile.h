#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/time/Clock.h"

// Reading and writing the JSON files of the local stores and outboxes.
// A missing or unreadable file reads as nothing. A file that exists but does
// not decode also reads as nothing, but is first copied aside as
// "<name>.corrupt-<yyyyMMddTHHmmssZ>" with a warning, so the store's first
// rewrite cannot destroy what may still be recovered by hand.
namespace halvora::StoreFile {

using Decode = std::function<void(const nlohmann::json&)>;

// Reads `file`, parses it and hands the JSON to `decode`, which throws (any
// std::exception) when the content is not what the store expects. Returns
// true when `decode` accepted the content. `component` prefixes the warning
// ("OfflineQueue").
bool load(const std::filesystem::path& file, std::string_view component, const Decode& decode,
          Clock& clock = Clock::system());

// The compact JSON text of `value` for a store file. Never fails on text:
// outside text (a window title) may hold invalid UTF-8, and one such string
// must not keep every later rewrite of its file from happening, so invalid
// bytes are written as U+FFFD.
std::string encode(const nlohmann::json& value);

// Rewrites `file` durably with encode(value). False when the write fails;
// the caller's memory copy stays authoritative either way.
bool save(const std::filesystem::path& file, const nlohmann::json& value);

// The name a corrupt file is copied to at time `at`.
std::filesystem::path corruptCopyPath(const std::filesystem::path& file, WallTime at);

}  // namespace halvora::StoreFile
