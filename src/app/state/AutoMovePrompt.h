#pragma once

#include <cstdint>
#include <string>

#include "app/state/TaskSection.h"

namespace halvora {

// The question whether a just-started task moves to the in-progress section.
struct AutoMovePrompt {
  std::int64_t taskId = 0;
  std::string taskTitle{};
  TaskSection section{};

  friend bool operator==(const AutoMovePrompt&, const AutoMovePrompt&) = default;
};

}  // namespace halvora
