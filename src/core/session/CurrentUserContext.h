#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/time/Clock.h"

namespace halvora {

// Who is signed in, and whether they signed in only moments ago, answered
// from any thread without going through the API client. Each call takes the
// lock for its single read or write only and calls out to nothing while
// holding it, so it may be used under any other lock.
class CurrentUserContext {
 public:
  // The process-wide instance on the system clock; never destroyed.
  static CurrentUserContext& shared();

  explicit CurrentUserContext(Clock& clock);
  CurrentUserContext(const CurrentUserContext&) = delete;
  CurrentUserContext& operator=(const CurrentUserContext&) = delete;

  // The signed-in user's id; kept in step with the session by the API client.
  std::optional<std::int64_t> userId() const;
  void setUserId(std::optional<std::int64_t> userId);

  // Records now as the time the user signed in on this device.
  void markLoggedIn();
  // How many sign-ins markLoggedIn() has recorded in this process: a session
  // signed in later has a higher number than every one before it, and the
  // session restored at the start has 0. Tells two sessions apart that
  // carry no user id.
  std::uint64_t signIns() const;
  void clearLoginMarker();
  // False without a login time; otherwise whether `seconds` is strictly
  // greater than the wall-clock time elapsed since then. A clock set back
  // gives a negative elapsed time, which counts as within.
  bool loggedInWithin(double seconds) const;

 private:
  Clock& clock_;
  mutable std::mutex lock_;
  std::optional<std::int64_t> userId_;
  std::optional<WallTime> loggedInAt_;
  std::uint64_t signIns_ = 0;
};

}  // namespace halvora
