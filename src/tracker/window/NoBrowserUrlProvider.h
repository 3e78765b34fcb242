#pragma once

#include "tracker/window/BrowserUrlProvider.h"

namespace halvora {

// The Linux desktop has no general way to ask a browser for its front tab:
// never an address, and nothing to ask the user for.
class NoBrowserUrlProvider final : public BrowserUrlProvider {
 public:
  bool automationPermitted(const std::string&) override { return true; }
  std::optional<std::string> browserURL(const std::string&) override { return std::nullopt; }
};

}  // namespace halvora
