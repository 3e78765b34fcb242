#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Whole-file replacement without forcing data to disk: a temporary file
// beside the target, renamed over it. Readers see the old or the new content,
// never a mixture; after a power loss the file may hold the old content.
// Files that must survive a crash use DurableFile instead.
namespace halvora::AtomicFile {

// Creates the folder when missing. Returns false on any failure, leaving the
// old target untouched and no temporary file behind.
bool write(std::string_view bytes, const std::filesystem::path& target, mode_t mode = 0600);

// The whole content of a regular file, or nothing when it cannot be read.
// A link is not followed and anything else (a FIFO, a folder) reads as
// nothing, so a file planted in the agent's folders can neither redirect nor
// block the read. `failure`, when given, tells the two kinds of nothing
// apart: it is cleared when there is no regular file, and holds the error
// when one exists but could not be read (EMFILE, EIO, ...).
std::optional<std::string> read(const std::filesystem::path& file, std::error_code* failure = nullptr);

}  // namespace halvora::AtomicFile
