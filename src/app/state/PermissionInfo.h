#pragma once

#include <string>

namespace halvora {

// The texts of one permission banner.
struct PermissionInfo {
  std::string title;
  std::string body;
};

}  // namespace halvora
