#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/Challenge.h"

namespace halvora {

// Challenges already fetched, by method and proof path, so consecutive
// requests to the same place within a challenge's life share one fetch.
// Entries are only ever overwritten or dropped all together. Not
// thread-safe: the API client keeps it under its own lock.
class ChallengeCache {
 public:
  // A challenge is reused only while more than this much of its life remains,
  // so it does not expire on its way to the server.
  static constexpr std::chrono::milliseconds kReuseMargin{1500};

  // The method (upper-case, as sent), "|", the proof path:
  // "POST|/api/tasks/save".
  static std::string key(std::string_view method, std::string_view proofPath);

  // The entry for `key` while it has more than kReuseMargin left at `now`.
  std::optional<Challenge> usable(const std::string& key, WallTime now) const;
  void store(const std::string& key, Challenge challenge);
  void clear();

 private:
  std::map<std::string, Challenge> entries_;
};

}  // namespace halvora
