#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/log/Log.h"

namespace halvora::test {

// The log entries written since construction whose message starts with
// `prefix`, each as "LEVEL message". Header-only: the log lives in the core
// library, which the platform tests do not link.
class LogWatch {
 public:
  explicit LogWatch(std::string prefix) : prefix_(std::move(prefix)), start_(contents().size()) {}

  std::vector<std::string> entries() const {
    std::vector<std::string> found;
    const std::string text = contents().substr(start_);
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      // "<date> <time> [LEVEL] File.cpp:line  message"
      const std::string line = text.substr(from, end - from);
      const std::size_t open = line.find('[');
      const std::size_t close = line.find("] ", open);
      const std::size_t message = line.find("  ", close);
      if (open == std::string::npos || close == std::string::npos || message == std::string::npos) continue;
      const std::string body = line.substr(message + 2);
      if (body.starts_with(prefix_)) found.push_back(line.substr(open + 1, close - open - 1) + " " + body);
    }
    return found;
  }

 private:
  static std::string contents() {
    Log::waitForPendingWrites();
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    return Log::tail(all, all).value_or("");
  }

  std::string prefix_;
  std::size_t start_;
};

}  // namespace halvora::test
