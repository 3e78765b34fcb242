#pragma once

#include <filesystem>

// The hidden temporary file a whole-file write goes through before its
// rename: ".<target name>.tmp-<8 hex digits>" beside the target, so the
// rename stays on one file system and concurrent writers never share one.
// A writer killed between creating and renaming it leaves it behind.
namespace halvora::TemporarySibling {

// A fresh temporary name for `target`.
std::filesystem::path of(const std::filesystem::path& target);

// Deletes the temporary files that killed writers left in `folder` and the
// folders below it; links are not followed. For a start, before this
// process writes there: a live write's temporary file would go too. Never
// throws.
void removeLeftovers(const std::filesystem::path& folder) noexcept;

}  // namespace halvora::TemporarySibling
