#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvora::test {

// Writes zip or tar archives entry by entry, hostile ones included (absolute
// names, "..", links anywhere), for the unpacking tests.
struct TestArchive {
  enum class Kind { file, folder, symlink, hardlink };
  struct Entry {
    std::string path;
    Kind kind = Kind::file;
    // A file's bytes, or a link's target.
    std::string content{};
    int mode = 0644;
    // A sparse file (tar only): its data regions, whose bytes `content`
    // holds one after the other, and its apparent size.
    struct Region {
      std::int64_t offset;
      std::int64_t length;
    };
    std::vector<Region> regions{};
    std::int64_t apparentSize = 0;
  };
  enum class Format { zip, tar };

  // Writes `entries` in order to `file`; throws std::runtime_error on failure.
  static void write(const std::filesystem::path& file, const std::vector<Entry>& entries, Format format = Format::zip);

  // The bytes of a tar holding one sparse file whose region map is damaged:
  // libarchive fails on it with no error text.
  static std::string damagedSparseTar(const std::filesystem::path& scratch);

  // The bytes of a zip whose `entries` files "bomb/<n>" each inflate to
  // `entryBytes` zero bytes: 128 of 8 MiB make a 1 MiB archive of 1 GiB.
  // Built by hand around one compressed entry, so it takes milliseconds.
  static std::string zipBomb(int entries, std::size_t entryBytes);
};

}  // namespace halvora::test
