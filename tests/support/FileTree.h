#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halvora::test {

// A file's bytes; empty when it cannot be read.
inline std::string fileContents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every path below `folder`, relative to it and sorted; links not followed.
inline std::vector<std::string> treeListing(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    paths.push_back(std::filesystem::relative(item.path(), folder).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A path's permission bits (07777), a link's own; all ones when it is
// missing.
inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

}  // namespace halvora::test
