#include "platform/process/ProgramSearch.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace halvora {

ProgramSearch ProgramSearch::ofPath() {
  ProgramSearch search;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    search.folders.emplace_back(folders.substr(0, end));
    folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
  }
  return search;
}

std::optional<std::string> ProgramSearch::find(std::string_view program) const {
  const auto runnable = [this](const std::filesystem::path& file) {
    const std::filesystem::path there = root / file.relative_path();
    std::error_code error;
    return std::filesystem::is_regular_file(there, error) && ::access(there.c_str(), X_OK) == 0;
  };
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    if (program.front() == '/' && runnable(program)) return std::string(program);
    return std::nullopt;
  }
  for (const std::filesystem::path& folder : folders) {
    if (folder.is_absolute() && runnable(folder / program)) return (folder / program).string();
  }
  return std::nullopt;
}

}  // namespace halvora
