#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvora {

// The metadata file of one staged screenshot ("<id>.meta.json").
struct PendingMeta {
  std::int64_t projectId = 0;
  // Negative for a task created offline whose server id is not known yet.
  std::int64_t taskId = 0;
  // "yyyy-MM-dd HH:mm:ss", UTC, server-aligned: when the shot was taken.
  std::string takenAt{};
  // The image's extension; files of older versions lack it.
  std::optional<std::string> ext{};
  // The user signed in when the shot was taken: no other user's session
  // ever sends it. Files of older versions lack it.
  std::optional<std::int64_t> userId{};

  // Compact JSON {"projectId", "taskId", "takenAt", "ext", "userId"}, "ext"
  // and "userId" left out when absent.
  std::string encode() const;
  // Nothing unless `text` is a JSON object with integer ids, a text takenAt
  // and, when present and not null, a text ext and an integer userId.
  static std::optional<PendingMeta> decode(std::string_view text);
};

}  // namespace halvora
