#pragma once

#include <cstdint>
#include <optional>

namespace halvora {

// What became of a task created offline, as seen through its placeholder id:
// the server gave it a real id (resolved), refused it (orphan), or neither
// is known yet (pending).
class PlaceholderState {
 public:
  enum class Kind { resolved, pending, orphan };

  static PlaceholderState resolved(std::int64_t realId) { return PlaceholderState(Kind::resolved, realId); }
  static PlaceholderState pending() { return PlaceholderState(Kind::pending, 0); }
  static PlaceholderState orphan() { return PlaceholderState(Kind::orphan, 0); }

  Kind kind() const { return kind_; }
  // The server's task id; present only when resolved.
  std::optional<std::int64_t> realId() const {
    return kind_ == Kind::resolved ? std::optional<std::int64_t>(realId_) : std::nullopt;
  }

  // Same case and, when resolved, the same real id.
  friend bool operator==(const PlaceholderState&, const PlaceholderState&) = default;

 private:
  PlaceholderState(Kind kind, std::int64_t realId) : kind_(kind), realId_(realId) {}

  Kind kind_;
  std::int64_t realId_;  // 0 unless resolved, so the defaulted == compares correctly
};

}  // namespace halvora
