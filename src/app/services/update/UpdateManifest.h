#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvora {

// The update feed's "latest.json": the version on offer and where its
// archive lies.
struct UpdateManifest {
  std::string version;
  // The archive's path below the feed base; its last component names the
  // local file when it is a plain file name.
  std::optional<std::string> path{};
  // An absolute archive URL; when non-empty it wins over `path`.
  std::optional<std::string> url{};
  // The archive's SHA-256 in hexadecimal, either letter case.
  std::optional<std::string> sha256{};
  std::optional<std::int64_t> size{};
  std::optional<std::string> notes{};
  // Read and carried; it changes nothing.
  std::optional<bool> mandatory{};

  // Throws JsonError when the text is not an object, "version" is missing,
  // or any known key holds a value of another type; unknown keys are ignored.
  static UpdateManifest decode(std::string_view text);
  // The same keys, absent values left out.
  std::string encode() const;

  bool operator==(const UpdateManifest&) const = default;
};

}  // namespace halvora
