#pragma once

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
  };
  enum class Format { zip, tar };

  // Writes `entries` in order to `file`; throws std::runtime_error on failure.
  static void write(const std::filesystem::path& file, const std::vector<Entry>& entries, Format format = Format::zip);
};

}  // namespace halvora::test
