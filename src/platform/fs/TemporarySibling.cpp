#include "platform/fs/TemporarySibling.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/random/Uuid.h"

namespace halvora::TemporarySibling {
namespace {

constexpr std::string_view kMarker = ".tmp-";
constexpr std::size_t kRandomLength = 8;

bool isTemporaryName(std::string_view name) {
  if (name.size() < 1 + 1 + kMarker.size() + kRandomLength || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomLength);
  for (char c : random) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return name.substr(name.size() - kRandomLength - kMarker.size(), kMarker.size()) == kMarker;
}

}  // namespace

std::filesystem::path of(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return folder / ("." + target.filename().string() + std::string(kMarker) +
                   Uuid::generate().substr(0, kRandomLength));
}

void removeLeftovers(const std::filesystem::path& folder) noexcept {
  try {
    std::error_code error;
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::recursive_directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
      if (entries->is_regular_file(error) && isTemporaryName(entries->path().filename().string()))
        leftovers.push_back(entries->path());
    }
    for (const std::filesystem::path& leftover : leftovers) std::filesystem::remove(leftover, error);
  } catch (...) {
    // Out of memory: the leftovers wait for the next start.
  }
}

}  // namespace halvora::TemporarySibling
