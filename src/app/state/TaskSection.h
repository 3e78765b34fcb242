#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvora {

// One board section of the selected project.
struct TaskSection {
  std::int64_t id = 0;
  std::string name{};
  std::int64_t position = 0;
  std::string hex{};
  // The workflow stage word ("todo", "progress", ...).
  std::optional<std::string> stage{};

  friend bool operator==(const TaskSection&, const TaskSection&) = default;
};

}  // namespace halvora
