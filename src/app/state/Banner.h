#pragma once

#include <string>

namespace halvora {

// The in-app toast. Every banner made gets a fresh id, so two banners with
// the same texts are still different values.
struct Banner {
  enum class Kind { info, success, error };

  Banner(std::string title, std::string body, Kind kind);

  std::string id;  // a random UUID
  std::string title;
  std::string body;
  Kind kind;

  friend bool operator==(const Banner&, const Banner&) = default;
};

}  // namespace halvora
