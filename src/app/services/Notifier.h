#pragma once

#include <optional>
#include <string>

namespace halvora {

// Something that tells the user a short message outside the windows.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns at once; callable from any thread.
  virtual void notify(const std::string& title, const std::string& body,
                      const std::optional<std::string>& action = std::nullopt) = 0;
};

}  // namespace halvora
