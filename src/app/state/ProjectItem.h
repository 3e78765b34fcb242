#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvora {

// One project of the sidebar, from the projects reply or its offline copy.
struct ProjectItem {
  std::int64_t id = 0;
  std::string name{};
  std::optional<std::string> colorBg{};
  std::optional<std::string> colorText{};
  std::optional<std::string> iconURL{};
  // The server's time stamp of the last activity, an ordering key.
  std::optional<std::string> recentActivityAt{};
};

}  // namespace halvora
