#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Unpacks an archive (zip or tar) whose contents come from elsewhere, so
// that nothing lands outside the folder it is unpacked into: every entry is
// checked before the first byte is written, and the whole archive is refused
// when one entry is unsafe.
namespace halvora::ArchiveExtractor {

// What an archive may unpack to. Files count at their apparent size, so a
// sparse one counts as the holes it would fill.
struct Limits {
  std::uint64_t bytes = std::uint64_t{2} * 1024 * 1024 * 1024;
  std::uint64_t entries = 20'000;
};

struct Result {
  bool ok = false;
  // Why the archive was refused; empty on success.
  std::string error{};
};

// Unpacks `archive` into `destination`, which must not exist yet and is
// made with mode 0700. Refused as a whole: an entry with an absolute path
// or a ".." component, a symbolic link whose target leads outside or that
// another entry is reached through, a hard link to anything but a file of
// the archive, a device, fifo or socket, a damaged or cut archive, and one
// beyond `limits` (by its headers, or by the data of an entry longer than
// its header says). File modes keep their execute bits but lose set-id bits
// and write access for others. On a refusal `destination` is removed again.
Result extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
               const Limits& limits = {});

}  // namespace halvora::ArchiveExtractor
