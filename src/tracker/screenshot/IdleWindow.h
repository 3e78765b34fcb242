#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// One stretch of idle time, in seconds since 1970 with fractions. Shots
// taken inside it are never uploaded.
struct IdleWindow {
  double start = 0;
  std::optional<double> end{};  // absent while the user is still idle

  // Both bounds belong to the window; an open one reaches to any later time.
  bool contains(double t) const { return start <= t && (!end || t <= *end); }

  friend bool operator==(const IdleWindow&, const IdleWindow&) = default;

  // The file "idle-windows.json": one compact JSON array of {"start", "end"},
  // "end" left out for an open window.
  static std::string encodeList(const std::vector<IdleWindow>& windows);
  // Nothing unless `text` is such an array, every element valid.
  static std::optional<std::vector<IdleWindow>> decodeList(std::string_view text);
};

}  // namespace halvora
