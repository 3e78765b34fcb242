#include "core/api/ChallengeCache.h"

#include <utility>

namespace halvora {

std::string ChallengeCache::key(std::string_view method, std::string_view proofPath) {
  std::string text(method);
  text += '|';
  text += proofPath;
  return text;
}

std::optional<Challenge> ChallengeCache::usable(const std::string& key, WallTime now) const {
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.expiresAt - now <= kReuseMargin) return std::nullopt;
  return found->second;
}

void ChallengeCache::store(const std::string& key, Challenge challenge) { entries_[key] = std::move(challenge); }

void ChallengeCache::clear() { entries_.clear(); }

}  // namespace halvora
