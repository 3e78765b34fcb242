#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

namespace halvora::test {

// A file that grows by one JSON record per line, each line written whole and
// flushed at once, so a reader (a test, a person with tail -f) sees every
// record complete as soon as append() returns. Thread-safe.
class JsonLinesFile {
 public:
  // Opens `path` for appending (mode 0600 when made); throws
  // std::runtime_error when it cannot.
  explicit JsonLinesFile(const std::filesystem::path& path);
  ~JsonLinesFile();
  JsonLinesFile(const JsonLinesFile&) = delete;
  JsonLinesFile& operator=(const JsonLinesFile&) = delete;

  void append(const nlohmann::json& record);

  // Every record of a JSON-lines file, skipping lines that do not parse (a
  // line cut short by a kill); nothing for a missing file.
  static std::vector<nlohmann::json> read(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace halvora::test
