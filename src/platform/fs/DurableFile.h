#pragma once

#include <filesystem>
#include <string_view>

// Whole-file replacement that survives a crash or power loss at any moment:
// afterwards the file holds either its complete old or its complete new
// content. Used for the files whose loss would lose tracked time.
namespace halvora::DurableFile {

// Writes `bytes` as the complete new content of `target` (mode 0600), creating
// the target's folder when missing. Returns true once the new content is in
// place and synced to stable storage; false on any failure, with the old
// target untouched. Never throws and never logs: callers that care report the
// false result themselves. Safe to call from several threads at once.
bool write(std::string_view bytes, const std::filesystem::path& target) noexcept;

// Makes the entries renamed into or out of `folder` durable. Best effort:
// a failure is not reported. Never throws.
void syncFolder(const std::filesystem::path& folder) noexcept;

}  // namespace halvora::DurableFile
