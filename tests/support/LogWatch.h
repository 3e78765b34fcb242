#pragma once

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/log/Log.h"

namespace halvora::test {

// The log entries written since construction whose message starts with one
// of the prefixes, each as "LEVEL message". Header-only: the log lives in the core
// library, which the platform tests do not link.
class LogWatch {
 public:
  LogWatch(std::initializer_list<std::string> prefixes) : prefixes_(prefixes), start_(contents().size()) {}
  explicit LogWatch(const std::string& prefix) : LogWatch({prefix}) {}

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
      for (const std::string& prefix : prefixes_) {
        if (body.starts_with(prefix)) {
          found.push_back(line.substr(open + 1, close - open - 1) + " " + body);
          break;
        }
      }
    }
    return found;
  }

 private:
  static std::string contents() {
    Log::waitForPendingWrites();
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    return Log::tail(all, all).value_or("");
  }

  std::vector<std::string> prefixes_;
  std::size_t start_;
};

}  // namespace halvora::test
