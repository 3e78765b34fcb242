#pragma once

#include <cstdint>
#include <string>

namespace halvora {

// Facts about this machine for the platform report.
class PlatformFactsSeam {
 public:
  virtual ~PlatformFactsSeam() = default;

  virtual std::string osRelease() = 0;
  virtual std::string hostname() = 0;
  virtual std::int64_t cpuCount() = 0;
  virtual std::uint64_t totalMemoryBytes() = 0;
};

}  // namespace halvora
