#include "platform/host/HostFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <limits.h>
#include <sstream>

namespace halvora::HostFacts {
namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> valueIn(const std::filesystem::path& file, std::string_view key) {
  const auto text = readFile(file);
  return text ? assignedValue(*text, key) : std::nullopt;
}

std::string unquote(std::string_view raw) {
  std::string value;
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return value;
  }
  return std::string(raw);
}

}  // namespace

std::optional<std::string> assignedValue(std::string_view text, std::string_view key) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      std::string value = unquote(line.substr(key.size() + 1));
      return value.empty() ? std::nullopt : std::optional(value);
    }
    from = end + 1;
  }
  return std::nullopt;
}

std::string osRelease(const std::filesystem::path& root) {
  struct utsname names {};
  const std::string kernel = ::uname(&names) == 0 ? names.release : "unknown";
  auto pretty = valueIn(root / "etc/os-release", "PRETTY_NAME");
  if (!pretty) pretty = valueIn(root / "usr/lib/os-release", "PRETTY_NAME");
  return pretty ? *pretty + ", kernel " + kernel : "Linux " + kernel;
}

std::string hostname(const std::filesystem::path& root) {
  if (auto pretty = valueIn(root / "etc/machine-info", "PRETTY_HOSTNAME")) return *pretty;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::int64_t cpuCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? count : 1;
}

std::uint64_t totalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace halvora::HostFacts
