#pragma once

#include "app/state/PlatformFactsSeam.h"
#include "platform/host/HostFacts.h"

namespace halvora {

// This machine's facts behind the state's PlatformFactsSeam.
class HostFactsAdapter final : public PlatformFactsSeam {
 public:
  std::string osRelease() override { return HostFacts::osRelease(); }
  std::string hostname() override { return HostFacts::hostname(); }
  std::int64_t cpuCount() override { return HostFacts::cpuCount(); }
  std::uint64_t totalMemoryBytes() override { return HostFacts::totalMemoryBytes(); }
};

}  // namespace halvora
