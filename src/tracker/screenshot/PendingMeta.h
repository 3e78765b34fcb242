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

  // Compact JSON {"projectId", "taskId", "takenAt", "ext"}, "ext" left out
  // when absent.
  std::string encode() const;
  // Nothing unless `text` is a JSON object with integer ids, a text takenAt
  // and, when present and not null, a text ext.
  static std::optional<PendingMeta> decode(std::string_view text);
};

}  // namespace halvora
