#include "app/services/update/InstallBundle.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/json/JsonFields.h"

namespace halvora::InstallBundle {
namespace {

namespace fs = std::filesystem;

bool holdsMarker(const fs::path& folder) {
  std::error_code ignored;
  return fs::symlink_status(folder, ignored).type() == fs::file_type::directory &&
         fs::symlink_status(folder / markerName, ignored).type() == fs::file_type::regular;
}

}  // namespace

std::optional<fs::path> installedRoot(const fs::path& executable) {
  const fs::path root = executable.parent_path().parent_path();
  if (root.empty() || !holdsMarker(root)) return std::nullopt;
  return root;
}

std::optional<std::string> markerVersion(const fs::path& root) {
  std::ifstream in(root / markerName, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  try {
    const JsonFields::Json json = JsonFields::parse(text);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("version");
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> findIn(const fs::path& folder) {
  std::error_code failure;
  fs::recursive_directory_iterator walk(folder, failure);
  for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    if (holdsMarker(walk->path())) return walk->path();
    // Depth 0 is one level below the folder; nothing below the third level.
    if (walk.depth() >= 2) walk.disable_recursion_pending();
  }
  return std::nullopt;
}

std::optional<std::string> whyNotInstallable(const fs::path& root, std::string_view version) {
  for (const std::string_view program : {agentProgram, installerProgram}) {
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(root / program, ignored);
    if (status.type() != fs::file_type::regular || (status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
      return std::string(program) + " is not an executable file";
    }
  }
  const std::optional<std::string> marked = markerVersion(root);
  if (marked != version) return "its marker names version " + marked.value_or("(none)");
  std::error_code failure;
  fs::recursive_directory_iterator walk(root, failure);
  for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    if (!walk->is_symlink(failure)) continue;
    const fs::path target = fs::read_symlink(walk->path(), failure);
    const fs::path inside = (walk->path().parent_path() / target).lexically_normal().lexically_relative(root);
    if (failure || target.is_absolute() || inside.empty() || *inside.begin() == "..") {
      return "the link " + walk->path().lexically_relative(root).string() + " leads out of the bundle";
    }
  }
  if (failure) return "its files cannot be listed: " + failure.message();
  return std::nullopt;
}

}  // namespace halvora::InstallBundle
