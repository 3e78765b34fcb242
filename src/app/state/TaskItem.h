#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvora {

// One task row. A negative id is the placeholder of a task created offline
// that the server has not accepted yet.
struct TaskItem {
  std::int64_t id = 0;
  std::string title{};
  std::optional<std::string> createdAt{};
  std::optional<std::string> lastStartedAt{};
  bool offline = false;
  std::optional<std::string> localId{};
  bool archived = false;
  std::optional<std::string> myCompletedAt{};
  std::optional<std::string> completedAt{};
  std::optional<std::int64_t> sectionId{};

  // The signed-in user finished their part.
  bool mineDone() const { return myCompletedAt && !myCompletedAt->empty(); }
  // Finished for all assignees.
  bool allDone() const { return completedAt && !completedAt->empty(); }
  // Archived rows are never shown as done.
  bool done() const { return !archived && (mineDone() || allDone()); }
};

}  // namespace halvora
