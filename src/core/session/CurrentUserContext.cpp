#include "core/session/CurrentUserContext.h"

namespace halvora {

CurrentUserContext& CurrentUserContext::shared() {
  static CurrentUserContext* instance = new CurrentUserContext(Clock::system());
  return *instance;
}

CurrentUserContext::CurrentUserContext(Clock& clock) : clock_(clock) {}

std::optional<std::int64_t> CurrentUserContext::userId() const {
  std::lock_guard guard(lock_);
  return userId_;
}

void CurrentUserContext::setUserId(std::optional<std::int64_t> userId) {
  std::lock_guard guard(lock_);
  userId_ = userId;
}

void CurrentUserContext::markLoggedIn() {
  // The clock is read before taking the lock: a clock may have a lock of its
  // own, and no other lock is ever taken under ours.
  WallTime now = clock_.now();
  std::lock_guard guard(lock_);
  loggedInAt_ = now;
  ++signIns_;
}

std::uint64_t CurrentUserContext::signIns() const {
  std::lock_guard guard(lock_);
  return signIns_;
}

void CurrentUserContext::clearLoginMarker() {
  std::lock_guard guard(lock_);
  loggedInAt_.reset();
}

bool CurrentUserContext::loggedInWithin(double seconds) const {
  WallTime now = clock_.now();
  std::lock_guard guard(lock_);
  if (!loggedInAt_) return false;
  double elapsed = std::chrono::duration<double>(now - *loggedInAt_).count();
  return seconds > elapsed;
}

}  // namespace halvora
